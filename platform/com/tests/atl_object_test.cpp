// The ATL-like object support inside one module: QueryInterface tables, the
// class factory, aggregation, the module lock count and the object map.
#include <gtest/gtest.h>

#include "atl/atlcom.h"

namespace {

// IValue and INamed each derive from IUnknown on their own, so a class implementing both has two
// IUnknown bases and must name one of them to convert to IUnknown.
struct IValue : IUnknown {
  virtual LONG STDMETHODCALLTYPE Get() = 0;
};
struct INamed : IUnknown {
  virtual int STDMETHODCALLTYPE Name() = 0;
};
struct INamed2 : INamed {
  virtual int STDMETHODCALLTYPE Name2() = 0;
};

}  // namespace

inline constexpr IID IID_IValue{0x11111111, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr IID IID_INamed{0x22222222, 2, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr IID IID_INamed2{0x33333333, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8}};
// No interface map in these tests lists this id, so a query for it must end in E_NOINTERFACE.
inline constexpr IID IID_IOther{0x44444444, 4, 4, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr CLSID CLSID_Thing{0x55555555, 5, 5, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr CLSID CLSID_Plain{0x66666666, 6, 6, {1, 2, 3, 4, 5, 6, 7, 8}};

namespace {

// Fed by CThing::ObjectMain and zeroed by SetUp before the module is initialised, so a test sees
// only its own start and stop calls.
int g_started = 0;
int g_stopped = 0;
// Counts CThing objects through constructor and destructor. SetUp doesn't reset it, because
// TearDown demands that it is back at zero after each test.
int g_live = 0;
// What CThing::FinalConstruct returns. A failure code here makes creation fail after the
// constructor has already run.
HRESULT g_finalConstructResult = S_OK;

// IValue is the first entry of the map, so it also supplies the object's IUnknown pointer. INamed
// is answered through the INamed2 base, which gives both ids the same address.
class CThing : public CComObjectRootEx<CComMultiThreadModel>,
               public CComCoClass<CThing, &CLSID_Thing>,
               public IValue,
               public INamed2 {
 public:
  CThing() { ++g_live; }
  ~CThing() { --g_live; }
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CThing)
  COM_INTERFACE_ENTRY(IValue)
  COM_INTERFACE_ENTRY2(INamed, INamed2)
  COM_INTERFACE_ENTRY(INamed2)
  END_COM_MAP()

  HRESULT FinalConstruct() { return g_finalConstructResult; }
  // The module calls this for the class's map entry, with true on Init and false on Term. The
  // conditional yields the counter itself, so one increment serves both cases.
  static void ObjectMain(bool starting) { ++(starting ? g_started : g_stopped); }

  LONG STDMETHODCALLTYPE Get() override { return 42; }
  int STDMETHODCALLTYPE Name() override { return 1; }
  int STDMETHODCALLTYPE Name2() override { return 2; }
};

// The counterpart that refuses aggregation. Its Get returns 7 where CThing's returns 42, so a test
// can tell which class the map created.
class CPlain : public CComObjectRootEx<CComSingleThreadModel>,
               public CComCoClass<CPlain, &CLSID_Plain>,
               public IValue {
 public:
  DECLARE_NO_REGISTRY()
  DECLARE_NOT_AGGREGATABLE(CPlain)
  BEGIN_COM_MAP(CPlain)
  COM_INTERFACE_ENTRY(IValue)
  END_COM_MAP()
  LONG STDMETHODCALLTYPE Get() override { return 7; }
};

// One module serves all tests of this program, so each Init in SetUp needs the Term in TearDown
// before the next test starts.
CComModule _Module;
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Thing, CThing)
OBJECT_ENTRY(CLSID_Plain, CPlain)
END_OBJECT_MAP()

// An outer object that aggregates a CThing: it keeps the inner unknown and
// hands out the inner's interfaces as its own.
class COuter final : public IUnknown {
 public:
  // Passes itself as the outer object and asks for IUnknown, the one interface an aggregated
  // creation may hand out. The reference stored in m_pInner belongs to this object until
  // ReleaseInner.
  HRESULT Aggregate(IClassFactory* factory) {
    return factory->CreateInstance(this, IID_IUnknown, reinterpret_cast<void**>(&m_pInner));
  }
  // Answering IUnknown here gives the whole aggregate one identity. Other ids go to the inner
  // unknown, so Aggregate must have succeeded before this is called with them.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return m_pInner->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
  // Reaching zero deletes nothing, as the tests keep this object on the stack; m_cRef starts at 1
  // for that holder.
  ULONG STDMETHODCALLTYPE Release() override { return --m_cRef; }
  // Gives back the reference taken in Aggregate. m_pInner must not be used after this.
  void ReleaseInner() { m_pInner->Release(); }

  ULONG m_cRef = 1;
  IUnknown* m_pInner = nullptr;
};

// Every test begins with the module initialised and one class object held, which already makes the
// module's lock count 1.
class AtlObjects : public testing::Test {
 protected:
  void SetUp() override {
    g_started = g_stopped = 0;
    g_finalConstructResult = S_OK;
    _Module.Init(ObjectMap, nullptr);
    ASSERT_EQ(_Module.DllGetClassObject(CLSID_Thing, IID_IClassFactory, reinterpret_cast<void**>(&m_pFactory)),
              S_OK);
  }
  // The factory goes first, since a held class object alone would make DllCanUnloadNow answer
  // S_FALSE. An object or server lock left over by a test shows up here too.
  void TearDown() override {
    m_pFactory->Release();
    EXPECT_EQ(_Module.DllCanUnloadNow(), S_OK);
    _Module.Term();
    EXPECT_EQ(g_live, 0);
  }
  IClassFactory* m_pFactory = nullptr;
};

TEST_F(AtlObjects, QueryInterfaceFollowsTheTable) {
  IValue* value = nullptr;
  ASSERT_EQ(m_pFactory->CreateInstance(nullptr, IID_IValue, reinterpret_cast<void**>(&value)), S_OK);
  EXPECT_EQ(value->Get(), 42);

  void* p = nullptr;
  ASSERT_EQ(value->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<IUnknown*>(value));  // IUnknown is the first entry's pointer
  static_cast<IUnknown*>(p)->Release();

  INamed* named = nullptr;
  INamed2* named2 = nullptr;
  ASSERT_EQ(value->QueryInterface(IID_INamed, reinterpret_cast<void**>(&named)), S_OK);
  ASSERT_EQ(value->QueryInterface(IID_INamed2, reinterpret_cast<void**>(&named2)), S_OK);
  EXPECT_EQ(static_cast<INamed*>(named2), named);  // one pointer for both
  EXPECT_EQ(named2->Name2(), 2);
  named->Release();
  named2->Release();

  // A non-null start value lets the check below prove that a failed query clears the output
  // pointer.
  p = &p;
  EXPECT_EQ(value->QueryInterface(IID_IOther, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(value->QueryInterface(IID_IValue, nullptr), E_POINTER);
  // Each successful query above was paired with a release, so the reference from CreateInstance is
  // the last one and its release returns 0.
  EXPECT_EQ(value->Release(), 0u);
}

TEST_F(AtlObjects, TheModuleCountsObjectsHeldFactoriesAndServerLocks) {
  EXPECT_EQ(g_started, 1);
  EXPECT_EQ(_Module.DllCanUnloadNow(), S_FALSE);  // the fixture holds the class object
  // An extra reference on a held factory, once released, must leave the module's count as it was;
  // the exact count checked below would reveal a slip.
  m_pFactory->AddRef();
  m_pFactory->Release();

  IValue* value = nullptr;
  ASSERT_EQ(m_pFactory->CreateInstance(nullptr, IID_IValue, reinterpret_cast<void**>(&value)), S_OK);
  EXPECT_EQ(m_pFactory->LockServer(TRUE), S_OK);
  // This gives up the fixture's own reference, so the factory has to be fetched again below before
  // TearDown may release it.
  m_pFactory->Release();
  EXPECT_EQ(_Module.GetLockCount(), 2);  // the object and the server lock
  value->Release();
  EXPECT_EQ(_Module.DllCanUnloadNow(), S_FALSE);

  // The map keeps its class object: asking again gives the same one.
  ASSERT_EQ(_Module.DllGetClassObject(CLSID_Thing, IID_IClassFactory, reinterpret_cast<void**>(&m_pFactory)), S_OK);
  EXPECT_EQ(m_pFactory->LockServer(FALSE), S_OK);
  // The server lock and the newly fetched factory made 2; undoing the lock leaves the factory's 1.
  EXPECT_EQ(_Module.GetLockCount(), 1);

  // Term runs the stop hook that g_stopped records. The Init after it gives TearDown an
  // initialised module to terminate.
  _Module.Term();
  EXPECT_EQ(g_stopped, 1);
  _Module.Init(ObjectMap, nullptr);
}

TEST_F(AtlObjects, TheClassObjectRefusesForeignClassesAndInterfaces) {
  void* p = &p;
  EXPECT_EQ(_Module.DllGetClassObject(CLSID_NULL, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(_Module.DllGetClassObject(CLSID_Thing, IID_IValue, &p), E_NOINTERFACE);
  EXPECT_EQ(m_pFactory->QueryInterface(IID_IOther, &p), E_NOINTERFACE);
  EXPECT_EQ(m_pFactory->CreateInstance(nullptr, IID_IValue, nullptr), E_POINTER);
  EXPECT_EQ(m_pFactory->CreateInstance(nullptr, IID_IOther, &p), E_NOINTERFACE);
  // No refused request may leave a CThing behind, whether or not one was built on the way.
  EXPECT_EQ(g_live, 0);
}

TEST_F(AtlObjects, FailedCreationDestroysTheObjectAndReportsWhy) {
  void* p = &p;
  // The failure comes after construction, so a live count of zero proves that the factory
  // destroyed the object. The caller must also get FinalConstruct's own code back.
  g_finalConstructResult = E_UNEXPECTED;
  EXPECT_EQ(m_pFactory->CreateInstance(nullptr, IID_IValue, &p), E_UNEXPECTED);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(g_live, 0);
  // Restored before the next attempt, so that E_OUTOFMEMORY can come only from the injected
  // allocation failure.
  g_finalConstructResult = S_OK;

  lumora::FailNextAllocations(1);
  EXPECT_EQ(m_pFactory->CreateInstance(nullptr, IID_IValue, &p), E_OUTOFMEMORY);
  EXPECT_EQ(_Module.GetLockCount(), 1);  // only the fixture's class object
}

TEST_F(AtlObjects, AnAggregateHandsOutItsInnerUnknownAndDelegatesTheRest) {
  COuter outer;
  void* p = &p;
  // An outer object may only ask for IUnknown: it needs the inner unknown to control the inner
  // object's lifetime, and IID_IValue would not give it that.
  EXPECT_EQ(m_pFactory->CreateInstance(&outer, IID_IValue, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(outer.Aggregate(m_pFactory), S_OK);
  EXPECT_EQ(outer.m_cRef, 1u);  // the inner unknown counts itself, not the outer object

  // Interfaces reached through the inner unknown count on, and answer for, the outer object.
  IValue* value = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IValue, reinterpret_cast<void**>(&value)), S_OK);
  EXPECT_EQ(outer.m_cRef, 2u);
  EXPECT_EQ(value->Get(), 42);
  IUnknown* unk = nullptr;
  ASSERT_EQ(value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  EXPECT_EQ(unk, &outer);
  // The outer count went from 1 to 2 with value and to 3 with unk, so these two releases bring it
  // back to 1.
  unk->Release();
  value->Release();
  EXPECT_EQ(outer.m_cRef, 1u);

  // The inner unknown answers IUnknown with itself.
  ASSERT_EQ(outer.m_pInner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  EXPECT_EQ(unk, outer.m_pInner);
  unk->Release();
  // The fixture's class object and the inner CThing make 2; COuter is a plain class that the
  // module doesn't count.
  EXPECT_EQ(_Module.GetLockCount(), 2);
  // Drops the inner object's last reference, so the CThing is destroyed here and not when outer
  // goes out of scope.
  outer.ReleaseInner();
  EXPECT_EQ(g_live, 0);
}

TEST_F(AtlObjects, ANonAggregatableClassRefusesAnOuterObject) {
  IClassFactory* plain = nullptr;
  ASSERT_EQ(_Module.DllGetClassObject(CLSID_Plain, IID_IClassFactory, reinterpret_cast<void**>(&plain)), S_OK);
  COuter outer;
  void* p = &p;
  // Asks for IUnknown on purpose: an aggregatable class would accept that, so the refusal can only
  // come from the class being not aggregatable.
  EXPECT_EQ(plain->CreateInstance(&outer, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  IValue* value = nullptr;
  ASSERT_EQ(plain->CreateInstance(nullptr, IID_IValue, reinterpret_cast<void**>(&value)), S_OK);
  EXPECT_EQ(value->Get(), 7);
  value->Release();
  plain->Release();
}

}  // namespace
