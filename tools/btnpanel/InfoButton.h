// CInfoButton: the information page. The scanner's firmware versions and
// page counters, read once from its NVRAM (on the 5130 partly from the
// registry), the feeder's service recommendations and record, and the
// lamp's instant warm-up, which the sheet sends when it closes.
#pragma once

#include "RegistryKey.h"
#include "ServiceData.h"
#include "afxdlgs.h"

class CScannerSession;
struct INVRAMWrapper;

class CInfoButton : public CPropertyPage {
 public:
  CInfoButton();

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void OnCancel() override { m_bLampChanged = FALSE; }
  void ProcessServiceData();
  // Sends the warm-up choice when it was changed; called as the sheet closes.
  void ApplyLampChoice();

  afx_msg void OnLog();
  afx_msg void OnLampWarmup();

  BOOL m_bLoaded = FALSE;
  BOOL m_bLampChanged = FALSE;
  BOOL m_bLampState = FALSE;
  CRegistryKey m_Settings;
  SERVICE_DATA m_Data;
  DWORD m_nCleanings = 0;
  DWORD m_nReplacements = 0;
  CString m_strFirmware, m_strAdfFirmware, m_strScanCount, m_strAdfPages, m_strSinceCleaning, m_strSinceRoller,
      m_strCleanings, m_strReplacements;
  BOOL m_bCleanRecommended = FALSE;
  BOOL m_bReplaceRecommended = FALSE;
  BOOL m_b5130 = FALSE;

 private:
  void SetKey();
  void ReadScanner(CScannerSession& scanner);
  void ReadCounters(CScannerSession& scanner);
  void ReadProperties(CScannerSession& scanner);
  // The service the user reported, into the registry (5130) or NVRAM.
  void RecordService5130(bool clean, bool replace);
  void RecordServiceNVRAM(bool clean, bool replace);
  // Takes and shows the record of a cleaning or a roller replacement once
  // it is stored.
  void Recorded(bool roller, DWORD count);
  DECLARE_MESSAGE_MAP()
};
