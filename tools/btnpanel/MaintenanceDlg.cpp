/*
 * Shows whether the feeder's rollers and cleaning are due, as two yes or no texts, and on OK
 * stores each ticked box as a 1 under the current model's button-map key.
 */
#include "MaintenanceDlg.h"

#include "Models.h"
#include "PadConfApp.h"
#include "resource.h"

CMaintenanceDlg::CMaintenanceDlg(CWnd* parent, BOOL cleanRecommended, BOOL replaceRecommended)
    : CDialog(IDD_MAINTENANCE, parent), m_bClean(cleanRecommended), m_bReplace(replaceRecommended) {}

BOOL CMaintenanceDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int id : {IDC_MAINTENANCE_NOTE, IDC_PERFORMED_HEADER})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(TRUE);
  SetDlgItemText(IDC_ROLLER_RECOMMENDED, LoadText(m_bReplace ? IDS_YES : IDS_NO));
  SetDlgItemText(IDC_CLEANING_RECOMMENDED, LoadText(m_bClean ? IDS_YES : IDS_NO));
  return TRUE;
}

void CMaintenanceDlg::OnOK() {
  // The dialog's own m_Settings gets its key here, before the writes below; a model other than
  // "5130" leads to the 5630's key.
  m_Settings.SetPath(MapKeyOf(PadConfApp()->m_Model.str()));
  // An unchecked box leaves a report made earlier for the page to record.
  if (IsDlgButtonChecked(IDC_CLEANING_DONE) == BST_CHECKED) m_Settings.SetDword("f_clean", 1, FALSE);
  if (IsDlgButtonChecked(IDC_ROLLER_DONE) == BST_CHECKED) m_Settings.SetDword("f_replace", 1, FALSE);
  EndDialog(IDOK);
}
