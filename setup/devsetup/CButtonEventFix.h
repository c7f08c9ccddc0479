// Copies the handlers registered system-wide for an event into the device's
// own event keys and names the newest one the event's default handler.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "windows.h"

struct HandlerRecord {
  char eventGuid[128];
  char handlerKey[128];
  char cmdLine[1024];
  char desc[512];
  char icon[512];
  char name[256];
  FILETIME lastWrite;
};
static_assert(sizeof(HandlerRecord) == 2568);
static_assert(offsetof(HandlerRecord, cmdLine) == 256);
static_assert(offsetof(HandlerRecord, name) == 2304);
static_assert(offsetof(HandlerRecord, lastWrite) == 2560);

class CButtonEventFix {
 public:
  CButtonEventFix();
  explicit CButtonEventFix(const char* guidFilter);
  virtual ~CButtonEventFix() = default;

  int FixEvents(const char* instance);
  int FixDeviceEvents(const char* instance);
  // Nothing in the system calls it.
  int FixUsbDeviceEvents(const char* usbDeviceId);

 private:
  int ReadGlobalHandlers();
  void WriteHandler(HKEY eventKey, const HandlerRecord& record);
  void SetDefaultHandler(HKEY eventKey, const HandlerRecord& record);

  std::vector<std::unique_ptr<HandlerRecord>> m_handlers;
  int m_loaded = 0;
  std::string m_guidFilter;
  OSVERSIONINFOA m_osVersion{};
};
