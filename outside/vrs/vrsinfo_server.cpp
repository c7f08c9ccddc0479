// Stand-in for the outside ISIS driver set's information object, answering
// from its script (vrs/VRSInfoStandIn.h).
#include "standin/com_module.h"
#include "standin/script.h"
#include "vrs/IVRSInfo.h"
#include "vrs/VRSInfoStandIn.h"

namespace {

// Shared by the five methods. The result is cleared before the script is read, so a failed call
// leaves null, and every path reaches the Record line, a null pointer included. With no "Model"
// value, GetModel records 0x80004005 (E_FAIL).
HRESULT Answer(const char* method, const char* value, BSTR* out) {
  HRESULT hr = S_OK;
  if (!out) {
    hr = E_POINTER;
  } else {
    *out = nullptr;
    auto text = standin::ScriptString(kVRSInfoScript, value);
    if (!text) hr = E_FAIL;
    else if (!(*out = SysAllocString(standin::Widen(*text).c_str()))) hr = E_OUTOFMEMORY;
  }
  standin::Record(kVRSInfoScript, {method, standin::Hex(static_cast<DWORD>(hr))});
  return hr;
}

// Holds no data of its own: each call reads the script again, so a test can change an answer while
// the object is alive.
class CVRSInfo : public CComObjectRootEx<CComMultiThreadModel>,
                 public CComCoClass<CVRSInfo, &CLSID_VRSInfo>,
                 public IVRSInfo {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  BEGIN_COM_MAP(CVRSInfo)
  COM_INTERFACE_ENTRY(IVRSInfo)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE GetModel(BSTR* p) override { return Answer("GetModel", "Model", p); }
  HRESULT STDMETHODCALLTYPE GetVersion(BSTR* p) override { return Answer("GetVersion", "Version", p); }
  HRESULT STDMETHODCALLTYPE GetLocation(BSTR* p) override { return Answer("GetLocation", "Location", p); }
  // The script value's name has a space, unlike the method's.
  HRESULT STDMETHODCALLTYPE GetDriverName(BSTR* p) override { return Answer("GetDriverName", "Driver Name", p); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* p) override { return Answer("GetDescription", "Description", p); }
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_VRSInfo, CVRSInfo)
END_OBJECT_MAP()

}  // namespace

// Must follow the object map, which DllMain passes to the module.
STANDIN_COM_MODULE(ObjectMap)
