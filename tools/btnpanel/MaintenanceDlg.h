// CMaintenanceDlg: the feeder's service recommendations, and the service the
// user reports having done, kept as f_clean and f_replace for the page.
#pragma once

#include "RegistryKey.h"
#include "afxwin.h"

class CMaintenanceDlg : public CDialog {
 public:
  CMaintenanceDlg(CWnd* parent, BOOL cleanRecommended, BOOL replaceRecommended);

  BOOL OnInitDialog() override;
  void OnOK() override;

  BOOL m_bClean;
  BOOL m_bReplace;
  CRegistryKey m_Settings;
};
