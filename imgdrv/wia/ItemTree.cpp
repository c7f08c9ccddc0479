// The item tree: the root folder "Root" and its one image item "\Top".
#include "MiniDrv.h"

namespace {

// Builds the two-level tree that drvInitializeWia hands to the service and takes it down again.
// The shared state is m_pRootItem, where null means there is no tree. BuildItemTree creates the
// root, joins its full name with the child's and hangs the child under it; a failure at any step
// leaves m_pRootItem null, so a later call starts over.
constexpr LONG kRootFlags = WiaItemTypeDevice | WiaItemTypeRoot | WiaItemTypeFolder;  // 76
constexpr LONG kTopFlags = WiaItemTypeDevice | WiaItemTypeFile | WiaItemTypeImage;    // 67
constexpr char16_t kTopName[] = u"\\Top";

}  // namespace

HRESULT CKQwiaMiniDrv::BuildItemTree() {
  CHRESULT trace("CKQwiaMiniDrv::BuildItemTree", 0, nullptr, 0);
  // A tree that already stands is kept, so later sessions share it.
  if (m_pRootItem) return trace.GetResult();
  BSTR bstrRootName = SysAllocString(u"Root");
  if (!bstrRootName) {
    trace.SetResult(E_OUTOFMEMORY);
    return trace.GetResult();
  }
  HRESULT hr = wiasCreateDrvItem(kRootFlags, bstrRootName, m_bstrRootFullItemName, this, 0, nullptr, &m_pRootItem);
  SysFreeString(bstrRootName);
  if (SUCCEEDED(hr)) {
    const UINT cchRoot = m_bstrRootFullItemName ? SysStringLen(m_bstrRootFullItemName) : 0;
    // The array size counts the terminator, so 1 comes off: 5 - 1 = 4 for \Top. With a root name
    // of 8 characters, bstrFull gets 12.
    const UINT cchTop = sizeof(kTopName) / sizeof(kTopName[0]) - 1;
    BSTR bstrFull = SysAllocStringLen(nullptr, cchRoot + cchTop);
    BSTR bstrName = SysAllocString(kTopName);
    if (!bstrFull || !bstrName) {
      hr = E_OUTOFMEMORY;
    } else {
      for (UINT i = 0; i < cchRoot; ++i) bstrFull[i] = m_bstrRootFullItemName[i];
      for (UINT i = 0; i < cchTop; ++i) bstrFull[cchRoot + i] = kTopName[i];
      IWiaDrvItem* pTop = nullptr;
      hr = wiasCreateDrvItem(kTopFlags, bstrName, bstrFull, this, 0, nullptr, &pTop);
      if (SUCCEEDED(hr)) {
        hr = pTop->AddItemToFolder(m_pRootItem);
        pTop->Release();  // the folder holds it
      }
    }
    // SysFreeString ignores null, so this also covers the case where just one allocation worked.
    SysFreeString(bstrFull);
    SysFreeString(bstrName);
    // Half a tree is no tree: the root goes again.
    if (FAILED(hr)) {
      m_pRootItem->UnlinkItemTree(WiaItemTypeDisconnected);
      m_pRootItem->Release();
      m_pRootItem = nullptr;
    }
  } else {
    m_pRootItem = nullptr;
  }
  trace.SetResult(hr);
  return trace.GetResult();
}

HRESULT CKQwiaMiniDrv::DeleteItemTree() {
  CHRESULT trace("CKQwiaMiniDrv::DeleteItemTree", 0, nullptr, 0);
  if (!m_pRootItem) return trace.GetResult();
  trace.SetResult(m_pRootItem->UnlinkItemTree(WiaItemTypeDisconnected));
  m_pRootItem->Release();
  m_pRootItem = nullptr;
  return trace.GetResult();
}
