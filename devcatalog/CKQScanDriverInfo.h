// The object behind KQScanDriverInfo: apartment-threaded and without state
// of its own; each call builds what it needs.
#pragma once

#include "atl/atlcom.h"
#include "devcatalog/IKQScanDriverInfo.h"

class CKQScanDriverInfo : public CComObjectRootEx<CComSingleThreadModel>,
                          public CComCoClass<CKQScanDriverInfo, &CLSID_KQScanDriverInfo>,
                          public IKQScanDriverInfo {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  BEGIN_COM_MAP(CKQScanDriverInfo)
  COM_INTERFACE_ENTRY(IKQScanDriverInfo)
  END_COM_MAP()

  // Reads the log switch and starts the process's log.
  HRESULT FinalConstruct();

  HRESULT STDMETHODCALLTYPE EnumKQScanners(ULONG* pdwCount, KQ_SCAN_DEVICE_INFO** ppKQScanDeviceInfo) override;
  HRESULT STDMETHODCALLTYPE EnumConnectedKQScanners(ULONG* pdwCount,
                                                    KQ_SCAN_DEVICE_INFO** ppKQScanDeviceInfo) override;
  HRESULT STDMETHODCALLTYPE GetDriverInfo(BSTR bstrImageClassIndex, BSTR* bstrISISDriverName,
                                          BSTR* bstrISISScanDescription, LONG* VRSDriverInstalled,
                                          BSTR* bstrVRS_ISISDriverName, BSTR* bstrVRS_ISISScanDescription,
                                          BSTR* bstrScannerModel) override;
};
