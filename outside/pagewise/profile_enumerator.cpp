// The document-scan application's profile enumerator: an automation object
// answering GetProfileCount, GetFirstProfile and GetNextProfile by dispid
// from the profiles scripted for each instance index.
#include <cstring>
#include <string>
#include <vector>

#include "PagewiseStandIn.h"
#include "standin/com_module.h"
#include "standin/script.h"
#include "win/oleauto.h"

namespace pagewise {
namespace {

constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);

// Ties each name that GetIDsOfNames accepts to the dispid that Invoke expects.
constexpr struct {
  const char16_t* name;
  DISPID id;
} kMembers[] = {{u"GetFirstProfile", kGetFirstProfile}, {u"GetNextProfile", kGetNextProfile},
                {u"GetProfileCount", kGetProfileCount}};

// Compares without regard to case, for the letters a to z only. The loop stops at the end of the
// shorter name, and the last comparison is true only if both ended there: "Get" against "GetX"
// compares the terminator with 'X' and fails.
bool SameName(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    if (fold(*a) != fold(*b)) return false;
  }
  return *a == *b;
}

// The argument at position i of the call (the array holds them last first).
VARIANT& Arg(DISPPARAMS* p, UINT i) { return p->rgvarg[p->cArgs - 1 - i]; }

// Reads the script anew on each call, so a changed list takes effect at once. An index without a
// script has an empty list, not an error.
std::vector<std::string> ProfilesOf(const std::string& index) {
  return standin::ScriptStrings(kProfilesScript, index.c_str()).value_or(std::vector<std::string>{});
}

class CProfileEnumerator : public CComObjectRootEx<CComMultiThreadModel>,
                           public CComCoClass<CProfileEnumerator, &CLSID_PagewiseProfiles>,
                           public IDispatch {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  BEGIN_COM_MAP(CProfileEnumerator)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** pp) override {
    if (pp) *pp = nullptr;
    return E_NOTIMPL;
  }
  // Only names[0] can be a member. Further names would be argument names, which this object does
  // not support, so they get DISPID_UNKNOWN and turn the result into DISP_E_UNKNOWNNAME even when
  // the member itself was found.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (const auto& m : kMembers)
        if (i == 0 && names[i] && SameName(names[i], m.name)) ids[i] = m.id;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO*, UINT* argErr) override {
    // Stays empty on success too: the answers go out through the by-reference arguments.
    if (result) VariantInit(result);
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
    if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
    const UINT wanted = id == kGetProfileCount ? 2 : 5;
    // Tested before the argument count, so an unknown dispid answers DISP_E_MEMBERNOTFOUND however
    // many arguments came with it.
    if (id != kGetProfileCount && id != kGetFirstProfile && id != kGetNextProfile) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs != wanted) return DISP_E_BADPARAMCOUNT;
    // Types, in order: BSTR index, then the outputs by reference.
    static constexpr VARTYPE kCount[] = {VT_BSTR, VT_BYREF | VT_I4};
    static constexpr VARTYPE kProfile[] = {VT_BSTR, VT_BYREF | VT_BSTR, VT_BYREF | VT_I4, VT_BYREF | VT_BSTR,
                                           VT_BYREF | VT_BOOL};
    const VARTYPE* types = id == kGetProfileCount ? kCount : kProfile;
    for (UINT i = 0; i < wanted; ++i) {
      const VARIANT& v = Arg(params, i);
      // A by-reference argument with a null pointer counts as a type mismatch, which is why the
      // code below can write through the pointers without testing them.
      const bool byRefOk = (types[i] & VT_BYREF) ? v.vt == types[i] && v.byref : true;
      if (v.vt != types[i] || !byRefOk) {
        // Reports the place in rgvarg, which runs backwards: if the second of two arguments is
        // wrong, i is 1 and the result is 2 - 1 - 1 = 0.
        if (argErr) *argErr = params->cArgs - 1 - i;
        return DISP_E_TYPEMISMATCH;
      }
    }
    const std::string index = standin::Narrow(Arg(params, 0).bstrVal);
    if (id == kGetProfileCount) {
      // A scripted count wins over the list's length. It is stored as a DWORD and cast back, so
      // 0xFFFFFFFE is reported as -2.
      auto count = standin::ScriptDword(kCountsScript, index.c_str());
      const LONG n = count ? static_cast<LONG>(*count) : static_cast<LONG>(ProfilesOf(index).size());
      *Arg(params, 1).plVal = n;
      standin::Record(kEnumeratorRecord, {"GetProfileCount", index, std::to_string(n)});
      return S_OK;
    }
    // GetFirstProfile is GetNextProfile after a rewind; the rest of the path is the same for both.
    if (id == kGetFirstProfile) m_next = 0;
    const auto names = ProfilesOf(index);
    const LONG position = m_next;
    // Past the end the call still succeeds, with an empty name and a position that keeps rising.
    // As a list may hold empty names itself, a caller has to stop by the count, not by an empty
    // name.
    const std::string name = m_next < names.size() ? names[m_next] : std::string();
    ++m_next;
    // The outputs are in-out: what the caller passed is freed and replaced.
    BSTR* pName = Arg(params, 1).pbstrVal;
    // SysFreeString accepts null, so the caller may pass an empty BSTR variable. The new string is
    // the caller's to free.
    SysFreeString(*pName);
    *pName = SysAllocString(standin::Widen(name).c_str());
    *Arg(params, 2).plVal = position;
    BSTR* pDescription = Arg(params, 3).pbstrVal;
    SysFreeString(*pDescription);
    *pDescription = SysAllocString(u"");
    *Arg(params, 4).pboolVal = VARIANT_FALSE;
    standin::Record(kEnumeratorRecord, {id == kGetFirstProfile ? "GetFirstProfile" : "GetNextProfile", index, name});
    return S_OK;
  }

 private:
  // The position belongs to the object, not to an index: GetNextProfile with another index goes on
  // from the same position in that other list.
  std::size_t m_next = 0;
};

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_PagewiseProfiles, CProfileEnumerator)
END_OBJECT_MAP()

}  // namespace
}  // namespace pagewise

STANDIN_COM_MODULE(pagewise::ObjectMap)
