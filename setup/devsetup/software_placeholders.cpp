// The software install flow is not built yet.
// Until they are, each step logs its call and answers as a process that
// finds no software and no product CD.
#include "CSetupExtension.h"

void CSetupExtension::InstallSoftware(HWND, HINSTANCE, LPSTR model, int) {
  m_pLogger->Printf("InstallSoftware (not built yet): model %s", model ? model : "");
}

BOOL CSetupExtension::IsSoftwareInstalled() {
  m_pLogger->Printf("IsSoftwareInstalled (not built yet): no software");
  return FALSE;
}

char CSetupExtension::FindCdDrive() {
  m_pLogger->Printf("FindCdDrive (not built yet): no CD");
  return 0;
}

BOOL CSetupExtension::IsProductCd(char) { return FALSE; }

BOOL CSetupExtension5130::IsProductCd(char) { return FALSE; }

BOOL CSetupExtension::PromptForCd() { return FALSE; }

DWORD CSetupExtension::LaunchSetupFromCd() {
  m_pLogger->Printf("LaunchSetupFromCd (not built yet): no CD");
  return NO_ERROR;
}

void CSetupExtension::WriteRunOnceSetup(char drive) {
  m_pLogger->Printf("WriteRunOnceSetup (not built yet): drive %c", drive ? drive : '-');
}

