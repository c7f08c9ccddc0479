// The Image class instance a button event belongs to, and the event's entry
// under the instance's Events key.
#pragma once

#include <string>

#include "windows.h"

class CImageClassInstanceInfo {
 public:
  // Opens the instance key and its DeviceData for the index. On Windows XP
  // and Server 2003, where a device reinstalled under a new instance can
  // leave older instances with the same DeviceID behind, the instance is the
  // one with the newest DriverDate that declares the event.
  CImageClassInstanceInfo(const std::string& index, const std::string& eventGuid);
  ~CImageClassInstanceInfo();
  CImageClassInstanceInfo(const CImageClassInstanceInfo&) = delete;
  CImageClassInstanceInfo& operator=(const CImageClassInstanceInfo&) = delete;

  // The event's Index and its key name; false when the instance has no event
  // of that GUID or the event has no Index.
  bool GetEventInfo(DWORD* index, std::string* eventKeyName) const;
  // The instance the events were looked up in.
  const std::string& Index() const { return m_strIndex; }

 private:
  void FindInstanceKey();
  // The newest instance declaring the event among those whose DeviceID names
  // m_strIndex; empty when none does.
  std::string NewestInstanceWithEvent(HKEY classKey) const;

  std::string m_strIndex;
  std::string m_strEventGuid;
  HKEY m_hInstanceKey = nullptr;
  HKEY m_hDeviceDataKey = nullptr;
  HKEY m_hSpareKey = nullptr;
  OSVERSIONINFOA m_osVersion{};
};

// Whether a DriverDate ("m-d-yyyy") is newer than the best so far: years,
// then months, then days compared as numbers. A date with dashes beats an
// empty best; a date without them never wins.
bool IsNewerDriverDate(const std::string& date, const std::string& best);

// Four decimal digits: the form of an Image class instance index.
bool IsInstanceIndex(const std::string& text);
