// CGenericButton: the button mapping page. A tree of the customizable
// buttons with the profile of each, the document-scan application's profiles
// to choose from, the choice of software for the buttons, and the starts of
// the document-scan application and of the imaging software's configuration.
#pragma once

#include <string>

#include "RegistryKey.h"
#include "afxcmn.h"
#include "afxdlgs.h"

class CGenericButton : public CPropertyPage {
 public:
  static constexpr int kMaxButtons = 32;

  CGenericButton();

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override { SaveSettings(); }

  void CreateProfileList1();
  void CashCurrentProfiles();
  void UpdateMappedProfilesTree();
  void SelectProfileForCaret(BOOL setUnassigned);
  void SaveSettings();

  afx_msg void OnSelchangedTree(NMHDR* header, LRESULT* result);
  afx_msg void OnSelchangeProfileList();
  afx_msg void OnProfileListIgnored() {}
  afx_msg void OnDocumentScanSoftware();
  afx_msg void OnPhotoSoftware();
  afx_msg void OnEditProfile();
  afx_msg void OnNewProfile();
  afx_msg void OnButtonQor();

  CString m_Labels[kMaxButtons + 1];
  CString m_MappedProfiles[kMaxButtons + 1];
  CString m_CurrentProfiles[kMaxButtons + 1];
  HTREEITEM m_hItems[kMaxButtons + 1] = {};
  CImageList* m_pImageList = nullptr;
  int m_nButtons = 0;
  int m_nProfiles = 0;
  BOOL m_bDocProcAvailable = FALSE;
  CString m_Unassigned;
  CRegistryKey m_Settings;
  CString m_AppPath;
  int m_nSource = 0;

  CTreeCtrl m_Tree;
  CListBox m_List;

 private:
  void SetKey();
  bool ListHolds(LPCSTR text) const { return m_List.FindStringExact(-1, text) != LB_ERR; }
  HTREEITEM ProfileItem(int button) const { return m_Tree.GetChildItem(m_hItems[button]); }
  // The controls of the document-scan side, shown or hidden together.
  void ShowProfileControls(int show);
  void ShowHubdeckControls(int show);
  CImageList m_ImageList;
  DECLARE_MESSAGE_MAP()
};

// Starts `program` with `commandLine` (its leading blank kept); false when
// it did not start.
bool StartProgram(const CString& program, const std::string& commandLine);
