// The switch's one dialog: the scanners in a combo box, the state of the
// chosen one's buttons in two radio buttons, applied on OK.
#pragma once

#include <string>
#include <vector>

#include "CDeviceEvents.h"
#include "COsInfo.h"
#include "afxwin.h"
#include "resource.h"
#include "scanmanager/ScanManager.h"
#include "win/sti.h"

// What the switch needs of one scanner on Vista and later.
struct DEVICE_ENTRY {
  std::u16string strBackupPath;  // <InstallRegPath>\<InstallCLSID>\TGL
  std::u16string strDeviceId;    // the instance key's DeviceID; empty: not made
};

class CBtnSwitchDlg : public CDialog {
 public:
  enum { IDD = IDD_BTNSWITCH_DIALOG };
  explicit CBtnSwitchDlg(CWnd* pParent = nullptr);
  ~CBtnSwitchDlg() override;

  // The scan manager's records, which the application frees after the dialog.
  SCNMGR_DEVICE_INFO* TakeDevices();

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnSelchangeDevice();
  DECLARE_MESSAGE_MAP()

 private:
  void ListScanManagerDevices();
  void ListStillImageDevices();
  // The device entries in record order; false at the first value that cannot be read.
  bool MakeDeviceEntries();
  // The radio buttons for the device at `index` of the arrays.
  void ShowState(DWORD_PTR index);
  void FreeStillImage();

  HICON m_hIcon;
  COsInfo m_osInfo;
  bool m_bVistaOrLater;
  CComboBox m_cbDevices;
  CDeviceEvents m_events;
  // Vista and later.
  USHORT m_wDevices = 0;
  SCNMGR_DEVICE_INFO* m_pDevices = nullptr;
  std::vector<DEVICE_ENTRY> m_entries;
  // Earlier systems.
  IStillImageW* m_pStillImage = nullptr;
  STI_DEVICE_INFORMATIONW* m_pStiDevices = nullptr;
  DWORD m_dwStiDevices = 0;
};

class CAboutDlg : public CDialog {
 public:
  enum { IDD = IDD_ABOUTBOX };
  CAboutDlg() : CDialog(IDD) {}
};
