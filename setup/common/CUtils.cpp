/*
 * Wraps the Windows calls for error texts, file lookup and version resources, and ranks two files
 * by version. The comparison gets each version as dotted text from GetFileVersionString, then
 * consumes both texts field by field until one field differs or the dots run out. Nothing is kept
 * between calls, and a missing logger only silences the output.
 */
#include "CUtils.h"

#include <cstdlib>

#include "CLogger.h"
#include "windows.h"

void CUtils::LogLastError(const char* what, CLogger* log) {
  // Read before anything else, because later Windows calls, FormatMessageA among them, may replace
  // the thread's last error.
  const DWORD error = GetLastError();
  LPSTR text = nullptr;
  // With the allocate flag the system makes the buffer and stores its address in text, hence the
  // cast of a pointer to a pointer. LocalFree must release it; if no message is found, text stays
  // null.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error,
                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0, nullptr);
  if (log) log->Printf("%s failed with error %d: %s", what, static_cast<int>(error), text ? text : "");
  if (text) LocalFree(text);
}

bool CUtils::FileExists(const std::string& path) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

std::string& CUtils::AddTrailingBackslash(std::string& path) {
  // An empty path stays empty, since a lone backslash would mean the root of the current drive.
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

bool CUtils::GetFileVersionString(const std::string& file, std::string& version) {
  DWORD handle = 0;
  if (GetFileVersionInfoSizeA(file.c_str(), &handle) == 0) return false;
  // Enough for the fixed part, which is all that is read.
  BYTE info[MAX_PATH] = {};
  if (!GetFileVersionInfoA(file.c_str(), handle, sizeof info, info)) return false;
  // Will point into info, so it needs no release but must not outlive that buffer.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // A damaged file's fixed part can be shorter than the record and end at the buffer's end.
  if (!VerQueryValueA(info, "\\", reinterpret_cast<LPVOID*>(&fixed), &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const DWORD ms = fixed->dwFileVersionMS;
  const DWORD ls = fixed->dwFileVersionLS;
  // Each DWORD holds two fields: 0x0005000A in ms gives "5.10".
  version = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
            std::to_string(ls & 0xFFFF);
  return true;
}

int CUtils::CompareFileVersions(const std::string& file1, const std::string& file2, CLogger* log, bool verbose) {
  CLogger* out = verbose ? log : nullptr;
  if (out) {
    out->Printf("File1 = %s", file1.c_str());
    out->Printf("File2 = %s", file2.c_str());
  }
  std::string v1, v2;
  const bool has1 = GetFileVersionString(file1, v1);
  if (out) has1 ? out->Printf("File1 version is: %s", v1.c_str()) : out->Printf("File1 has no file version information");
  const bool has2 = GetFileVersionString(file2, v2);
  if (out) has2 ? out->Printf("File2 version is: %s", v2.c_str()) : out->Printf("File2 has no file version information");

  auto result = [out](int r, const char* text) {
    if (out) out->Printf("%s", text);
    return r;
  };
  if (has1 && !has2) return result(1, "File1 wins");
  if (!has1 && !has2) return result(0, "both files lack file version information");
  // Only file 2 can have a version here, as the two tests above have returned for the other cases.
  if (!has1) return result(-1, "File2 wins");

  // Field by field from the left, each read as a number; once either text has
  // no "." left the rest of both is compared whole.
  for (;;) {
    const size_t dot1 = v1.find('.');
    const size_t dot2 = v2.find('.');
    // GetFileVersionString builds four fields, so both texts run out of dots together in the
    // fourth pass.
    const bool last = dot1 == std::string::npos || dot2 == std::string::npos;
    const unsigned long f1 = std::strtoul((last ? v1 : v1.substr(0, dot1)).c_str(), nullptr, 10);
    const unsigned long f2 = std::strtoul((last ? v2 : v2.substr(0, dot2)).c_str(), nullptr, 10);
    if (f1 > f2) return result(1, "File1 has a greater version than File2");
    if (f2 > f1) return result(-1, "File2 has a greater version than File1");
    if (last) return result(0, "the file versions are equal");
    v1.erase(0, dot1 + 1);
    v2.erase(0, dot2 + 1);
  }
}

int CUtils::CompareFileVersions(const std::string& file1, const std::string& file2) {
  return CompareFileVersions(file1, file2, nullptr, false);
}
