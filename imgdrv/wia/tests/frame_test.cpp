// The module frame: registration, the class object, the QueryInterface
// table, aggregation and the unload answer.
#include <set>

#include "MiniDrvGuids.h"
#include "driver_fixture.h"
#include "imgdrv_clsid.h"
#include "win/com.h"
#include "win/modules.h"
#include "win/registry.h"

namespace imgdrvtest {
namespace {

// Walks the registry depth first and inserts the path of each key below path, relative to
// HKEY_CLASSES_ROOT; path itself is not inserted. A key that cannot be opened simply adds no
// children, so no error reaches the caller.
void CollectKeys(const std::string& path, std::set<std::string>* keys) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // RegEnumKeyExA overwrites cch with the length of the returned name, so the full buffer size
    // has to be set again for each index.
    DWORD cch = sizeof(name);
    if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // At the root no backslash is put in front, so the paths read "CLSID" and then "CLSID\{...}",
    // the form the expected set uses.
    std::string sub = path.empty() ? name : path + "\\" + name;
    keys->insert(sub);
    CollectKeys(sub, keys);
  }
  RegCloseKey(key);
}

// An empty name reads the key's default value. Failures come back as marker texts, so a failed
// comparison shows whether the key or the value was missing.
std::string ClassesValue(const std::string& path, const char* name = "") {
  char data[512] = {};
  // The last byte is held back from the query and stays zero, which terminates the text even if
  // the stored value has no terminator.
  DWORD size = sizeof(data) - 1;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  LSTATUS rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? data : "<no value>";
}

using Frame = DriverTest;

TEST_F(Frame, RegistrationWritesTheClassKeysAndUnregistrationRemovesThem) {
  // Unregistering first keeps keys of an earlier registration out of the snapshot; they would
  // otherwise be missing from the difference below.
  ASSERT_EQ(CallExport("imgdrv", "DllUnregisterServer"), S_OK);
  std::set<std::string> before;
  CollectKeys("", &before);
  ASSERT_EQ(CallExport("imgdrv", "DllRegisterServer"), S_OK);
  std::set<std::string> after;
  CollectKeys("", &after);

  const std::string cls = "CLSID\\{B7EA281C-B777-4BC6-B952-5D5011DDAAA6}";
  const std::string lib = "TypeLib\\{B7EA281E-B777-4BC6-B952-5D5011DDAAA6}";
  std::set<std::string> added;
  // The difference leaves out the type library's subtree and the shared TypeLib parent, so the
  // exact match covers the class keys alone. rfind with position 0 is a prefix test.
  for (const std::string& k : after)
    if (!before.count(k) && k.rfind(lib, 0) != 0 && k != "TypeLib") added.insert(k);
  const std::set<std::string> expected = {"imgdrv.MiniDrv.1",       "imgdrv.MiniDrv.1\\CLSID",
                                          "imgdrv.MiniDrv",         "imgdrv.MiniDrv\\CLSID",
                                          "imgdrv.MiniDrv\\CurVer", cls,
                                          cls + "\\ProgID",         cls + "\\VersionIndependentProgID",
                                          cls + "\\InprocServer32", cls + "\\TypeLib"};
  EXPECT_EQ(added, expected);
  EXPECT_TRUE(after.count(lib));

  const struct {
    std::string key, value;
  } values[] = {
      {"imgdrv.MiniDrv.1", "MiniDrv Class"},
      {"imgdrv.MiniDrv.1\\CLSID", "{B7EA281C-B777-4BC6-B952-5D5011DDAAA6}"},
      {"imgdrv.MiniDrv", "MiniDrv Class"},
      {"imgdrv.MiniDrv\\CLSID", "{B7EA281C-B777-4BC6-B952-5D5011DDAAA6}"},
      {"imgdrv.MiniDrv\\CurVer", "imgdrv.MiniDrv.1"},
      {cls, "MiniDrv Class"},
      {cls + "\\ProgID", "imgdrv.MiniDrv.1"},
      {cls + "\\VersionIndependentProgID", "imgdrv.MiniDrv"},
      {cls + "\\InprocServer32", "C:\\Windows\\system32\\imgdrv.dll"},
      {cls + "\\TypeLib", "{B7EA281E-B777-4BC6-B952-5D5011DDAAA6}"},
  };
  for (const auto& v : values) EXPECT_EQ(ClassesValue(v.key), v.value) << v.key;
  EXPECT_EQ(ClassesValue(cls + "\\InprocServer32", "ThreadingModel"), "Both");

  ASSERT_EQ(CallExport("imgdrv", "DllUnregisterServer"), S_OK);
  std::set<std::string> removed;
  CollectKeys("", &removed);
  // Whatever is left must have existed before or belong to the type library's subtree. The bare
  // TypeLib key is not excused here, unlike in the difference above.
  for (const std::string& k : removed) EXPECT_TRUE(before.count(k) || k.rfind(lib, 0) == 0) << k;
  EXPECT_FALSE(removed.count(cls));
  EXPECT_FALSE(removed.count("imgdrv.MiniDrv"));
  // Unregistration may delete its own subkey only, never the CLSID parent that other classes
  // share.
  EXPECT_TRUE(removed.count("CLSID"));
}

TEST_F(Frame, QueryInterfaceAnswersTheDriverFacesAndAggregationDelegates) {
  Ref driver{NewDriver()};
  ASSERT_NE(driver.p, nullptr);
  IUnknown *pUnknown = nullptr, *pMiniDrv = nullptr;
  ASSERT_EQ(driver.p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pUnknown)), S_OK);
  ASSERT_EQ(driver.p->QueryInterface(IID_IMiniDrv, reinterpret_cast<void**>(&pMiniDrv)), S_OK);
  EXPECT_EQ(pUnknown, pMiniDrv);
  pUnknown->Release();
  pMiniDrv->Release();
  for (const IID* iid : {&IID_IStiUSD, &IID_IWiaMiniDrv}) {
    IUnknown* p = nullptr;
    EXPECT_EQ(driver.p->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK);
    if (p) p->Release();
  }
  // The pointer starts as a non-null dummy, so the null check proves that a refused QueryInterface
  // clears its output.
  IUnknown* p = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(driver.p->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&p)), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  // An outer object receives the inner unknown; the driver's faces go back to it.
  struct Outer : IUnknown {
    // The count starts at 1 for the test's own reference. Release only counts and never deletes,
    // because the object lives on the stack.
    LONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  } outer;
  IUnknown* pInner = nullptr;
  // COM allows aggregation only when IID_IUnknown is requested. The result is the inner unknown,
  // which answers for the driver itself and not through outer.
  ASSERT_EQ(
      CoCreateInstance(CLSID_MiniDrv, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&pInner)),
      S_OK);
  IWiaMiniDrv* pWia = nullptr;
  ASSERT_EQ(pInner->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&pWia)), S_OK);
  // The reference behind pWia is counted on the outer object, which goes from 1 to 2.
  EXPECT_EQ(outer.refs, 2);
  IStiUSD* pUsd = nullptr;
  // The driver does answer IID_IStiUSD when it stands alone, as checked above, so this refusal can
  // only come from outer.
  EXPECT_EQ(pWia->QueryInterface(IID_IStiUSD, reinterpret_cast<void**>(&pUsd)), E_NOINTERFACE);
  pWia->Release();
  EXPECT_EQ(outer.refs, 1);
  pInner->Release();
}

TEST_F(Frame, TheModuleStaysWhileAnObjectOrAClassObjectLockLives) {
  // The path matches the registered InprocServer32 value, so the answers come from the same module
  // instance that CoGetClassObject uses.
  HMODULE h = LoadLibraryA("C:\\Windows\\system32\\imgdrv.dll");
  ASSERT_NE(h, nullptr);
  m_modules.push_back(h);
  auto canUnload = reinterpret_cast<HRESULT (*)()>(GetProcAddress(h, "DllCanUnloadNow"));
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
  {
    // The inner scope bounds the driver's life: S_FALSE while it exists, S_OK once it has gone.
    Ref driver{NewDriver()};
    EXPECT_EQ(canUnload(), S_FALSE);
  }
  EXPECT_EQ(canUnload(), S_OK);
  IClassFactory* pFactory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_MiniDrv, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&pFactory)),
            S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  pFactory->Release();
  EXPECT_EQ(canUnload(), S_OK);
  ASSERT_EQ(CoGetClassObject(CLSID_MiniDrv, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&pFactory)),
            S_OK);
  // The lock is taken before the class object is released, so at the next check the lock alone
  // holds the module.
  pFactory->LockServer(TRUE);
  pFactory->Release();
  EXPECT_EQ(canUnload(), S_FALSE);
  // The first pointer is gone, so the unlock goes through a newly fetched one. This works because
  // the lock is not tied to the pointer that took it.
  ASSERT_EQ(CoGetClassObject(CLSID_MiniDrv, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&pFactory)),
            S_OK);
  pFactory->LockServer(FALSE);
  pFactory->Release();
  EXPECT_EQ(canUnload(), S_OK);
}

}  // namespace
}  // namespace imgdrvtest
