// The blackboard of numbered keys on which the image engine's participants
// meet: one provider per key that stores and answers its value, and listeners
// (newest first) that are told when it changes. No thread, no lock: every call
// runs on the caller's thread and notifications nest inside the call.
#pragma once

#include "win/types.h"

class cCollaborator;

// One listener registration; entries of a key form a doubly linked list.
struct ListenerEntry {
  cCollaborator* pListener;  // null once removed during a walk of its key
  ListenerEntry* pPrev;
  ListenerEntry* pNext;
};

// A node of the unbalanced key tree; nodes live as long as the tree.
struct KeyNode {
  LONG nKey;
  KeyNode* pLeft;
  KeyNode* pRight;
  cCollaborator* pProvider;
  ListenerEntry* pFirst;
  int nWalkDepth;     // notifications of this key in progress
  bool bHasRemoved;   // entries were removed during a walk and await unlinking
};

// The root slot every participant of one engine points at.
using RootSlot = KeyNode*;

// Frees every node and listener entry of a tree and empties the slot.
void FreeKeyTree(RootSlot* pRoot);

// A root slot that frees its tree when it goes; the owner of the engine keeps
// it alive longer than every participant.
class BlackboardRoot {
 public:
  BlackboardRoot() = default;
  ~BlackboardRoot() { FreeKeyTree(&m_pFirst); }
  BlackboardRoot(const BlackboardRoot&) = delete;
  BlackboardRoot& operator=(const BlackboardRoot&) = delete;
  RootSlot* Slot() { return &m_pFirst; }

 private:
  RootSlot m_pFirst = nullptr;
};

// The participant base. The primitives act for this participant on the tree
// of its root slot.
class cCollaborator {
 public:
  explicit cCollaborator(RootSlot* pRoot = nullptr) : m_pRoot(pRoot) {}
  // Removes this participant from the whole tree, so it is never called again.
  virtual ~cCollaborator();
  cCollaborator(const cCollaborator&) = delete;
  cCollaborator& operator=(const cCollaborator&) = delete;

  virtual LONGLONG GetValue(LONG nKey, LONGLONG* pOut);
  virtual void PutValue(LONG nKey, LONGLONG llValue);
  virtual void OnKeyChanged(LONG nKey);

  RootSlot* Root() const { return m_pRoot; }
  // Leaves the whole tree now, for an owner that frees the tree before this
  // participant's own destructor runs.
  void LeaveBoard();
  void SetRoot(RootSlot* pRoot) { m_pRoot = pRoot; }

  void Provide(LONG nKey);
  KeyNode* Unprovide(LONG nKey);
  void Listen(LONG nKey);
  void ListenSync(LONG nKey);
  void Unlisten(LONG nKey);
  LONGLONG Get(LONG nKey, LONGLONG* pOut = nullptr);
  // Copies 16 bytes from the record the key points at; leaves pRecord as it
  // was when the key holds no record.
  void Get16(LONG nKey, void* pRecord);
  // Copies a 3 x 6 matrix of doubles, row by row, from the key's record.
  void GetMatrix18(LONG nKey, double* pMatrix);
  double GetDouble(LONG nKey);
  bool Set(LONG nKey, LONGLONG llValue);
  void SetDouble(LONG nKey, double x);
  void Touch(LONG nKey);

 protected:
  RootSlot* m_pRoot;
};

// The public face of the blackboard: the same primitives, as virtual
// operations that a neuron offers to the stages it is handed to.
class NeuronBase : public cCollaborator {
 public:
  using cCollaborator::cCollaborator;
  virtual void Touch(LONG nKey) { cCollaborator::Touch(nKey); }
  virtual void Listen(LONG nKey) { cCollaborator::Listen(nKey); }
  virtual void ListenSync(LONG nKey) { cCollaborator::ListenSync(nKey); }
  virtual void Unlisten(LONG nKey) { cCollaborator::Unlisten(nKey); }
  virtual void Provide(LONG nKey) { cCollaborator::Provide(nKey); }
  virtual KeyNode* Unprovide(LONG nKey) { return cCollaborator::Unprovide(nKey); }
  virtual void Get16(LONG nKey, void* pRecord) { cCollaborator::Get16(nKey, pRecord); }
  virtual LONGLONG Get(LONG nKey, LONGLONG* pOut = nullptr) { return cCollaborator::Get(nKey, pOut); }
  virtual double GetDouble(LONG nKey) { return cCollaborator::GetDouble(nKey); }
  virtual bool Set(LONG nKey, LONGLONG llValue) { return cCollaborator::Set(nKey, llValue); }
};

// The adapter participant an image model makes for itself: its blackboard
// calls go to three member operations of the model.
template <class T>
class Neuron : public NeuronBase {
 public:
  using GetFn = LONGLONG (T::*)(LONG, LONGLONG*);
  using PutFn = void (T::*)(LONG, LONGLONG);
  using ChangedFn = void (T::*)(LONG);

  Neuron(RootSlot* pRoot, T* pModel, GetFn pfnGet, PutFn pfnPut, ChangedFn pfnChanged)
      : NeuronBase(pRoot), m_pModel(pModel), m_pfnGet(pfnGet), m_pfnPut(pfnPut), m_pfnChanged(pfnChanged) {}

  LONGLONG GetValue(LONG nKey, LONGLONG* pOut) override {
    return m_pModel && m_pfnGet ? (m_pModel->*m_pfnGet)(nKey, pOut) : 0;
  }
  void PutValue(LONG nKey, LONGLONG llValue) override {
    if (m_pModel && m_pfnPut) (m_pModel->*m_pfnPut)(nKey, llValue);
  }
  void OnKeyChanged(LONG nKey) override {
    if (m_pModel && m_pfnChanged) (m_pModel->*m_pfnChanged)(nKey);
  }

 private:
  T* m_pModel;
  GetFn m_pfnGet;
  PutFn m_pfnPut;
  ChangedFn m_pfnChanged;
};
