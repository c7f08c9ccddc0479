// Registers the Scanner and Camera Wizard with the WIA device manager as a
// handler of every event a device declares.
#pragma once

#include "CLogger.h"
#include "windows.h"
#include "win/wia.h"

class CButtonRegWizard {
 public:
  explicit CButtonRegWizard(CLogger* log);
  virtual ~CButtonRegWizard();
  CButtonRegWizard(const CButtonRegWizard&) = delete;
  CButtonRegWizard& operator=(const CButtonRegWizard&) = delete;

  void RegisterDeviceEvents(const char* instance);
  int RegisterEvent(const char* event, const char* guid);
  int CreateGlobalEventKey(const char* event, const char* guid);

 private:
  int ReadWizardInfo();

  CLogger* m_log;
  IWiaDevMgr* m_devMgr = nullptr;
  int m_ready = 0;
  BSTR m_name = nullptr;
  BSTR m_desc = nullptr;
  BSTR m_icon = nullptr;
  GUID* m_clsid = nullptr;
};
