/*
 * Stores numbered keys in a binary tree and carries values and change notices between
 * participants. Get and Set find the key's node and call its provider directly; Set and Touch then
 * walk the listeners, which may call back into the board before the outer call returns. Because of
 * that nesting, entries removed during a walk stay linked until the outermost walk of their key
 * ends. Nodes are created by Provide and Listen and stay until the tree is freed, so a node
 * pointer survives these callbacks.
 */
#include "pipeline/engine/blackboard.h"

#include <cstring>
#include <new>

#include "pipeline/engine/fixed_point.h"

namespace {

KeyNode* FindNode(RootSlot* pRoot, LONG nKey) {
  KeyNode* pNode = pRoot ? *pRoot : nullptr;
  while (pNode && pNode->nKey != nKey) pNode = pNode->nKey < nKey ? pNode->pRight : pNode->pLeft;
  return pNode;
}

KeyNode* FindOrCreateNode(RootSlot* pRoot, LONG nKey, bool* pCreated) {
  *pCreated = false;
  if (!pRoot) return nullptr;
  // Following the address of the link, not the node, lets the root and a child be filled by the
  // same assignment.
  KeyNode** ppLink = pRoot;
  while (*ppLink) {
    KeyNode* pNode = *ppLink;
    if (pNode->nKey == nKey) return pNode;
    ppLink = pNode->nKey < nKey ? &pNode->pRight : &pNode->pLeft;
  }
  KeyNode* pNew = new (std::nothrow) KeyNode{nKey, nullptr, nullptr, nullptr, nullptr, 0, false};
  if (!pNew) return nullptr;
  *ppLink = pNew;
  *pCreated = true;
  return pNew;
}

// Deletes the entry, so it must not run while a walk of this key may still stand on it.
void Unlink(KeyNode* pNode, ListenerEntry* pEntry) {
  if (pEntry->pPrev) pEntry->pPrev->pNext = pEntry->pNext;
  else pNode->pFirst = pEntry->pNext;
  if (pEntry->pNext) pEntry->pNext->pPrev = pEntry->pPrev;
  delete pEntry;
}

// Removes the listener's entries. While the key is being walked the entries
// are only emptied, so the walk keeps its place; the last walk unlinks them.
void RemoveListener(KeyNode* pNode, const cCollaborator* pListener) {
  for (ListenerEntry* pEntry = pNode->pFirst; pEntry;) {
    ListenerEntry* pNext = pEntry->pNext;
    if (pEntry->pListener == pListener) {
      if (pNode->nWalkDepth > 0) {
        pEntry->pListener = nullptr;
        pNode->bHasRemoved = true;
      } else {
        Unlink(pNode, pEntry);
      }
    }
    pEntry = pNext;
  }
}

void PurgeRemoved(KeyNode* pNode) {
  for (ListenerEntry* pEntry = pNode->pFirst; pEntry;) {
    ListenerEntry* pNext = pEntry->pNext;
    if (!pEntry->pListener) Unlink(pNode, pEntry);
    pEntry = pNext;
  }
  pNode->bHasRemoved = false;
}

// Tells every listener, first entry to last. Listeners added during the walk
// go in front of it and hear only later changes; removed ones are skipped.
void NotifyListeners(KeyNode* pNode, LONG nKey) {
  // A listener may set or touch the same key, so walks nest; a counter, unlike a flag, shows when
  // the outermost one ends.
  ++pNode->nWalkDepth;
  for (ListenerEntry* pEntry = pNode->pFirst; pEntry; pEntry = pEntry->pNext) {
    if (cCollaborator* pListener = pEntry->pListener) pListener->OnKeyChanged(nKey);
  }
  if (--pNode->nWalkDepth == 0 && pNode->bHasRemoved) PurgeRemoved(pNode);
}

// Recurses into left subtrees and loops along the right ones; the whole tree is searched because
// participants keep no list of their keys.
void ForgetParticipant(KeyNode* pNode, const cCollaborator* pParticipant) {
  while (pNode) {
    if (pNode->pProvider == pParticipant) pNode->pProvider = nullptr;
    RemoveListener(pNode, pParticipant);
    ForgetParticipant(pNode->pLeft, pParticipant);
    pNode = pNode->pRight;
  }
}

void FreeNodes(KeyNode* pNode) {
  while (pNode) {
    FreeNodes(pNode->pLeft);
    for (ListenerEntry* pEntry = pNode->pFirst; pEntry;) {
      ListenerEntry* pNext = pEntry->pNext;
      delete pEntry;
      pEntry = pNext;
    }
    // The right link is read before its node is deleted.
    KeyNode* pRight = pNode->pRight;
    delete pNode;
    pNode = pRight;
  }
}

}  // namespace

void FreeKeyTree(RootSlot* pRoot) {
  if (!pRoot) return;
  FreeNodes(*pRoot);
  *pRoot = nullptr;
}

cCollaborator::~cCollaborator() {
  if (m_pRoot) ForgetParticipant(*m_pRoot, this);
}

void cCollaborator::LeaveBoard() {
  if (m_pRoot) ForgetParticipant(*m_pRoot, this);
  // With no root, later calls find no node: Get answers 0, and Set returns false.
  m_pRoot = nullptr;
}

LONGLONG cCollaborator::GetValue(LONG, LONGLONG*) { return 0; }
void cCollaborator::PutValue(LONG, LONGLONG) {}
void cCollaborator::OnKeyChanged(LONG) {}

void cCollaborator::Provide(LONG nKey) {
  bool bCreated = false;
  KeyNode* pNode = FindOrCreateNode(m_pRoot, nKey, &bCreated);
  if (!pNode) return;
  pNode->pProvider = this;
  // A node made just now has no listeners. On an existing one they are told, since the new
  // provider replaces any earlier one and may answer differently.
  if (!bCreated) NotifyListeners(pNode, nKey);
}

// Listeners stay registered and are not told; until another provider comes, Get answers 0.
KeyNode* cCollaborator::Unprovide(LONG nKey) {
  KeyNode* pNode = FindNode(m_pRoot, nKey);
  if (pNode) pNode->pProvider = nullptr;
  return pNode;
}

void cCollaborator::Listen(LONG nKey) {
  bool bCreated = false;
  KeyNode* pNode = FindOrCreateNode(m_pRoot, nKey, &bCreated);
  if (!pNode) return;
  // Registering twice makes two entries and two calls per change; Unlisten removes both.
  ListenerEntry* pEntry = new (std::nothrow) ListenerEntry{this, nullptr, pNode->pFirst};
  if (!pEntry) return;
  if (pNode->pFirst) pNode->pFirst->pPrev = pEntry;
  pNode->pFirst = pEntry;
}

void cCollaborator::ListenSync(LONG nKey) {
  Listen(nKey);
  KeyNode* pNode = FindNode(m_pRoot, nKey);
  // A value provided before the listener arrived is reported at once. A participant's own key is
  // left out.
  if (pNode && pNode->pProvider && pNode->pProvider != this) OnKeyChanged(nKey);
}

void cCollaborator::Unlisten(LONG nKey) {
  if (KeyNode* pNode = FindNode(m_pRoot, nKey)) RemoveListener(pNode, this);
}

LONGLONG cCollaborator::Get(LONG nKey, LONGLONG* pOut) {
  KeyNode* pNode = FindNode(m_pRoot, nKey);
  // A missing provider and a stored 0 look the same to the caller.
  if (!pNode || !pNode->pProvider) return 0;
  const LONGLONG llValue = pNode->pProvider->GetValue(nKey, pOut);
  if (pOut) *pOut = llValue;
  return llValue;
}

void cCollaborator::Get16(LONG nKey, void* pRecord) {
  const LONGLONG llValue = Get(nKey);
  // The value is the address of a record, so 0 means there is none to copy.
  if (llValue && pRecord) std::memcpy(pRecord, reinterpret_cast<const void*>(static_cast<LONG_PTR>(llValue)), 16);
}

void cCollaborator::GetMatrix18(LONG nKey, double* pMatrix) {
  const LONGLONG llValue = Get(nKey);
  if (llValue && pMatrix)
    std::memcpy(pMatrix, reinterpret_cast<const void*>(static_cast<LONG_PTR>(llValue)), 18 * sizeof(double));
}

double cCollaborator::GetDouble(LONG nKey) { return FixedToDouble(static_cast<LONG>(Get(nKey))); }

bool cCollaborator::Set(LONG nKey, LONGLONG llValue) {
  KeyNode* pNode = FindNode(m_pRoot, nKey);
  if (!pNode) return false;
  // The provider stores the value before listeners hear of it, so a Get from a listener reaches
  // the updated provider. Without a provider the value is dropped, yet the result is still true
  // because the key exists.
  if (cCollaborator* pProvider = pNode->pProvider) {
    pProvider->PutValue(nKey, llValue);
    NotifyListeners(pNode, nKey);
  }
  return true;
}

void cCollaborator::SetDouble(LONG nKey, double x) { Set(nKey, DoubleToFixed(x)); }

void cCollaborator::Touch(LONG nKey) {
  KeyNode* pNode = FindNode(m_pRoot, nKey);
  if (!pNode) return;
  // The provider hears first, so it can refresh before listeners read from it; if it also listens
  // to the key, it is called twice.
  if (cCollaborator* pProvider = pNode->pProvider) pProvider->OnKeyChanged(nKey);
  NotifyListeners(pNode, nKey);
}
