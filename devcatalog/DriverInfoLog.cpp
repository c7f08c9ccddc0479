/*
 * Writes a process-wide text log whose switch is read from the registry. StartLog reads the switch
 * and opens the file if needed, Log formats a line and passes it to WriteAll, and StopLog closes
 * the file. Lines are written only while the switch is on and the file is open, so calling Log
 * before StartLog or after StopLog does nothing. A lookup that turns scanner error codes into
 * texts stands beside this and shares no state with it.
 */
#include "DriverInfoLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "NuvaroError.h"
#include "windows.h"

namespace devcatalog {
namespace {

// Writing needs both values. The switch can change with each new object, while the file handle
// stays until StopLog.
std::atomic<bool> g_on{false};
HANDLE g_file = INVALID_HANDLE_VALUE;

struct ErrorText {
  DWORD code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {TERR_SCANNER_NOT_FOUND, "Scanner not found. The scanner might not be connected to the PC or the power is off!"},
    {TERR_OUT_OF_MEMORY, "Out of memory!"},
    {TERR_SCANNER_COMMUNICATION_FAILED, "Failed to communicate with the scanner!"},
    {TERR_INVALID_TOOLKIT, "The installed Nuvaro toolkit is invalid!"},
};
constexpr const char* kUnknownErrorText = "An unknown error has occurred!";

// "MM/DD/YY" and "HH:MM:SS" of the local time.
struct Stamp {
  char date[32];
  char time[32];
  Stamp() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The remainder by 100 holds each number to two digits: the year 2031 is written as "31".
    snprintf(date, sizeof date, "%02u/%02u/%02u", now.wMonth % 100u, now.wDay % 100u, now.wYear % 100u);
    snprintf(time, sizeof time, "%02u:%02u:%02u", now.wHour % 100u, now.wMinute % 100u, now.wSecond % 100u);
  }
};

void WriteAll(const std::string& text) {
  DWORD done = 0;
  WriteFile(g_file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
  // Flushing after each write keeps the lines already logged if the host process ends abruptly.
  FlushFileBuffers(g_file);
}

// A missing key or value, a type other than DWORD and a number other than 1 all mean off. A value
// larger than four bytes makes the query fail and so counts as off too.
bool SwitchOn() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Orvane\\KQScanDriverInfoFlags\\", 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  LSTATUS rc = RegQueryValueExA(key, "GenerateLogFile", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_DWORD && value == 1;
}

// "%d.%d.%d.%d" of the module's file version; zeros without a version record.
std::string ModuleVersion(HINSTANCE module) {
  char path[MAX_PATH] = {};
  DWORD ms = 0, ls = 0;
  if (GetModuleFileNameA(module, path, MAX_PATH)) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &handle);
    std::vector<BYTE> block(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The tests run in order: a size of 0 means there is no version record, and info may be read
    // only after the query has set it. It points into block, so the numbers are copied out before
    // block is destroyed.
    if (size && GetFileVersionInfoA(path, handle, size, block.data()) &&
        VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &length) && info &&
        length >= sizeof(VS_FIXEDFILEINFO)) {
      ms = info->dwFileVersionMS;
      ls = info->dwFileVersionLS;
    }
  }
  char text[64];
  snprintf(text, sizeof text, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
  return text;
}

}  // namespace

void StartLog(HINSTANCE module) {
  // The switch is read again for each object, so a later object can pause or resume writing to a
  // file that is already open.
  g_on = SwitchOn();
  // A second object must not truncate the file the first one is writing.
  if (!g_on || g_file != INVALID_HANDLE_VALUE) return;
  // The relative name is resolved against the current folder at this moment. Others may read the
  // file while it is open, and a log from an earlier run is emptied.
  g_file = CreateFileA("devcatalog.log", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (g_file == INVALID_HANDLE_VALUE) return;
  Stamp now;
  WriteAll(std::string("----- KQ Scanner Driver Info Log File -----\r\n  Created on ") + now.date + " at " + now.time +
           " by KQ Scanner Driver Info version " + ModuleVersion(module) + "\r\n");
}

bool LogOn() { return g_on && g_file != INVALID_HANDLE_VALUE; }

void Log(const char* format, ...) {
  if (!LogOn()) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Stamp now;
  WriteAll(std::string("   [") + now.date + ", " + now.time + "]   " + text + "\r\n");
}

void StopLog() {
  if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
  g_file = INVALID_HANDLE_VALUE;
  g_on = false;
}

const char* ScannerErrorText(DWORD code) {
  // A code that is not in the table gets the general text, so the result is never null.
  for (const auto& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  return kUnknownErrorText;
}

}  // namespace devcatalog
