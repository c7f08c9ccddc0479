// The full round trip with the tiny test server: self-registration,
// activation by CLSID through the registry and the loader, aggregation, the
// unload protocol and unregistration.
#include <gtest/gtest.h>

#include "registry_probe.h"
#include "server/counter.h"
#include "win/modules.h"
#include "win/objidl.h"

namespace {

using comtest::KeyExists;
using comtest::ReadString;

// Registration must write exactly this path, and activation later loads the server from it, so the
// checks compare against the same constant.
constexpr char kModulePath[] = "C:\\Windows\\system32\\counter.dll";
// Spells out CLSID_Counter by hand as a key below HKEY_CLASSES_ROOT; the two must stay in step.
const std::string kClassKey = "CLSID\\{18332B26-B003-4105-A85C-F7B201DA478C}";
const std::string kTypeLibKey = "TypeLib\\{9D365B34-AB53-449D-A25C-E6468D65531F}";

using ExportFn = HRESULT (*)();

// Keeps its own load of the server for the whole test. That way m_module stays valid for Call even
// after COM frees its load of the same module.
class CounterServer : public testing::Test {
 protected:
  void SetUp() override {
    // Ties the path to the built server file, so it must come before the load by that path.
    ASSERT_TRUE(lumora::InstallModule(kModulePath, COUNTER_SERVER_FILE));
    m_module = LoadLibraryA(kModulePath);
    ASSERT_NE(m_module, nullptr);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  }
  void TearDown() override {
    // COM shuts down while the fixture still holds the module, so server code that COM reaches on
    // the way out is still loaded.
    CoUninitialize();
    FreeLibrary(m_module);
  }
  // Looks up the export by name on each call. A missing export gives E_NOTIMPL, which fails the
  // callers' comparisons with S_OK or S_FALSE instead of crashing on a null function.
  HRESULT Call(const char* name) {
    auto fn = reinterpret_cast<ExportFn>(GetProcAddress(m_module, name));
    return fn ? fn() : E_NOTIMPL;
  }
  // The caller owns the returned reference. The check is an EXPECT because gtest's ASSERT macros
  // only work in functions returning void.
  ICounter* Create(DWORD context = CLSCTX_INPROC_SERVER) {
    ICounter* counter = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, context, IID_ICounter, reinterpret_cast<void**>(&counter)),
              S_OK);
    return counter;
  }
  HMODULE m_module = nullptr;
};

TEST_F(CounterServer, RegistersActivatesAndUnregistersExactlyItsKeys) {
  void* p = &p;
  // The fixture has already loaded the module, yet activation fails: the class is known only
  // through the registry.
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  // A neighbouring key the server doesn't own; it must still be there after unregistration.
  comtest::WriteString(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-0000000000AA}", "", "someone else");

  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassKey), "Counter Class");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32"), kModulePath);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kClassKey + "\\ProgID"), "LumoraTest.Counter.1");
  // The name without a version leads to the versioned ProgID through CurVer.
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "LumoraTest.Counter\\CurVer"), "LumoraTest.Counter.1");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kTypeLibKey + "\\1.0"), "Counter 1.0 Type Library");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kTypeLibKey + "\\1.0\\0\\win64"), kModulePath);
  // The help directory is the module path with its file name cut off.
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kTypeLibKey + "\\1.0\\HELPDIR"), "C:\\Windows\\system32");

  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"LumoraTest.Counter.1", &clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_Counter));
  EXPECT_EQ(CLSIDFromProgID(u"LumoraTest.Nothing", &clsid), CO_E_CLASSSTRING);

  // Every context the system passes resolves in process.
  for (DWORD context : {CLSCTX_INPROC_SERVER, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                        CLSCTX_ALL}) {
    SCOPED_TRACE(context);
    ICounter* counter = Create(context);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Increment(), S_OK);
    LONG value = 0, starts = 0;
    EXPECT_EQ(counter->Value(&value), S_OK);
    // Each round creates a new object, so its count starts over and one Increment gives 1 every
    // time.
    EXPECT_EQ(value, 1);
    EXPECT_EQ(counter->StartCount(&starts), S_OK);
    EXPECT_EQ(starts, 1);  // the object map's start-up hook ran once, on load
    counter->Release();
  }

  // A changed registration is seen by the next activation, though the class
  // was activated before.
  void* p2 = nullptr;
  // No module is installed at this path, so activation fails only if the registry is read again
  // and no remembered class object is used.
  comtest::WriteString(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "", "C:\\Windows\\system32\\gone.dll");
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &p2)));
  comtest::WriteString(HKEY_CLASSES_ROOT, kClassKey + "\\InprocServer32", "", kModulePath);
  // With the path restored the class activates again, which shows that the failed attempt left
  // nothing behind.
  Create()->Release();

  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "LumoraTest.Counter.1"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "LumoraTest.Counter"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kTypeLibKey));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-0000000000AA}"), "someone else");
  // The unregistration is seen by the next activation, loaded module or not.
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &p), REGDB_E_CLASSNOTREG);
}

TEST_F(CounterServer, AggregatesAndRefusesWhatItDoesNotServe) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);

  // With an outer object only the inner unknown may be asked for.
  struct Outer final : IUnknown {
    // Refusing every query is enough here, since the test reaches the counter through the inner
    // unknown; only this object's count matters.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
  } outer;
  void* p = &p;
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, &outer, CLSCTX_INPROC_SERVER, IID_ICounter, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  IUnknown* inner = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_Counter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&inner)),
            S_OK);
  ICounter* counter = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the inner object's interfaces count on the outer one
  counter->Release();
  // The inner unknown keeps a count of its own, untouched by the counter's references, so its
  // single reference drops to 0 here.
  EXPECT_EQ(inner->Release(), 0u);

  // The class object answers IClassFactory only; the server refuses classes it
  // does not implement, even when the registry sends them to it.
  EXPECT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_INPROC_SERVER, nullptr, IID_ICounter, &p), E_NOINTERFACE);
  // Only the last byte is set, matching the final BB in the key text written next.
  const CLSID foreign{0x00000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xBB}};
  comtest::WriteString(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-0000000000BB}\\InprocServer32", "",
                       kModulePath);
  // Registry lookup and loading both succeed for this id, so the refusal comes from the server's
  // own class lookup.
  EXPECT_EQ(CoCreateInstance(foreign, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_CLASSNOTAVAILABLE);
  comtest::WriteString(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-0000000000CC}\\InprocServer32", "",
                       "C:\\Windows\\system32\\missing.dll");
  const CLSID missing{0x00000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xCC}};
  // The path names a module that was never installed. Which error the failed load gives isn't
  // fixed; only failure and a null output are required.
  EXPECT_TRUE(FAILED(CoCreateInstance(missing, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p)));
  EXPECT_EQ(p, nullptr);
}

TEST_F(CounterServer, CanUnloadOnlyWithoutObjectsFactoriesAndLocks) {
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  // Being registered and loaded isn't a reason to stay: nothing has been created or locked yet.
  EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);

  ICounter* counter = Create();
  EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
  CoFreeUnusedLibraries();  // keeps the module: the object's code must stay
  EXPECT_EQ(counter->Increment(), S_OK);
  counter->Release();
  EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // From here on only the server lock holds the module, which the S_FALSE below proves.
  factory->Release();
  EXPECT_EQ(Call("DllCanUnloadNow"), S_FALSE);
  // The lock belongs to the server and not to one factory pointer, so a class object fetched later
  // can undo it.
  ASSERT_EQ(CoGetClassObject(CLSID_Counter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(Call("DllCanUnloadNow"), S_OK);

  // Freed by COM, then loaded again by the next activation.
  CoFreeUnusedLibraries();
  counter = Create();
  ASSERT_NE(counter, nullptr);
  counter->Release();
  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
}

TEST_F(CounterServer, ActivationNeedsCOMInitialisedSomewhereInTheProcess) {
  // Registered first, so the error below can't be blamed on an unknown class.
  ASSERT_EQ(Call("DllRegisterServer"), S_OK);
  // Undoes the fixture's CoInitializeEx, the only initialisation in force, so COM is closed for
  // the whole process.
  CoUninitialize();
  void* p = &p;
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &p), CO_E_NOTINITIALIZED);
  EXPECT_EQ(p, nullptr);
  // COM is still closed here, so getting E_INVALIDARG shows that an empty context is refused
  // before initialisation is checked.
  EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, 0, IID_ICounter, &p), E_INVALIDARG);
  // Gives TearDown's CoUninitialize an initialisation to match.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ASSERT_EQ(Call("DllUnregisterServer"), S_OK);
}

}  // namespace
