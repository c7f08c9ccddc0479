// The pipe tests' client in another process: opens PIPECHILD_NAME for
// writing, writes PIPECHILD_TEXT with its NUL in one message and closes.
// Exits with 0, or the error of the failed step.
#include <cstdlib>
#include <string>

#include "windows.h"

int main() {
  const char* name = std::getenv("PIPECHILD_NAME");
  const char* text = std::getenv("PIPECHILD_TEXT");
  HANDLE h = CreateFileA(name ? name : "", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  std::string message = std::string(text ? text : "") + '\0';
  DWORD written = 0;
  if (!WriteFile(h, message.data(), static_cast<DWORD>(message.size()), &written, nullptr)) {
    return static_cast<int>(GetLastError());
  }
  CloseHandle(h);
  return 0;
}
