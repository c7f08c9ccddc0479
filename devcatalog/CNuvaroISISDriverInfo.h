// The ISIS driver lookup for one Image class index: the family's own ISIS
// driver file in the Windows folder's PIXTRAN folder, and the outside VRS
// driver when it is installed for the model.
#pragma once

#include <memory>
#include <string>

#include "CImageClassInstanceInfo.h"

struct IVRSInfo;

class CNuvaroISISDriverInfo {
 public:
  explicit CNuvaroISISDriverInfo(const std::string& index) { Initialize(index); }

  BOOL IsInitialized() const { return m_bInitialized; }
  const std::string& Model() const { return m_strModel; }
  const std::string& ISISScanDescription() const { return m_strISISScanDescription; }
  const std::string& ISISDriverName() const { return m_strISISDriverName; }
  const std::string& VRSDriverName() const { return m_strVRSDriverName; }
  const std::string& VRSScanDescription() const { return m_strVRSScanDescription; }
  LONG VRSInstalled() const { return m_bVRSInstalled; }

 private:
  void Initialize(const std::string& index);
  BOOL FindISISDriver();
  BOOL FindVRSDriver(const std::string& scanDescription);
  BOOL FindVRSByObject(IUnknown* object, const std::string& scanDescription);
  BOOL AskVRS(IVRSInfo* info, const std::string& scanDescription);
  BOOL FindVRSInRegistry();

  std::unique_ptr<CImageClassInstanceInfo> m_pImageClassInfo;
  std::string m_strModel;
  std::string m_strISISScanDescription;
  std::string m_strISISDriverName;
  std::string m_strVRSDriverName;
  std::string m_strVRSScanDescription;
  LONG m_bVRSInstalled = 0;
  LONG m_bInitialized = 0;
};
