#include "CLogger.h"

#include <cstdarg>

#include "windows.h"
#include "win/crt.h"

CLogger::CLogger(const char* fileName) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  m_path = std::string(temp) + (fileName ? fileName : "");

  m_file = _fsopen(m_path.c_str(), "a+", _SH_DENYNO);
  if (!IsOpen()) return;
  std::fseek(m_file, 0, SEEK_END);
  if (std::ftell(m_file) > kKeepBytes) Trim();
  if (!IsOpen()) return;
  WriteTimeStamp();
  WriteLine("Start Log");
}

CLogger::~CLogger() {
  if (!IsOpen()) return;
  WriteTimeStamp();
  WriteLine("End Log");
  WriteLine("");
  std::fclose(m_file);
}

// Copies the last kKeepBytes of the log line by line into "<name>2.log" beside
// it, then renames the copy over the log and reopens it for appending.
void CLogger::Trim() {
  std::fclose(m_file);
  m_file = nullptr;
  if (m_path.size() < 4) return;
  const std::string tempPath = m_path.substr(0, m_path.size() - 4) + "2.log";

  FILE* copy = _fsopen(tempPath.c_str(), "w", _SH_DENYNO);
  FILE* old = _fsopen(m_path.c_str(), "r", _SH_DENYNO);
  if (!copy || !old) {
    if (copy) std::fclose(copy);
    if (old) std::fclose(old);
    DeleteFileA(tempPath.c_str());
    return;
  }
  std::fseek(old, -kKeepBytes, SEEK_END);
  char* line = nullptr;
  size_t capacity = 0;
  for (ssize_t n; (n = getline(&line, &capacity, old)) > 0;) {
    if (line[n - 1] == '\n') --n;
    std::fwrite(line, 1, static_cast<size_t>(n), copy);
    std::fputc('\n', copy);
    std::fflush(copy);
  }
  std::free(line);
  std::fclose(old);
  std::fclose(copy);

  // The copy goes only once it has replaced the log: a failed move leaves the
  // history in the copy, a failed delete leaves the log whole and untrimmed.
  if (DeleteFileA(m_path.c_str())) {
    MoveFileA(tempPath.c_str(), m_path.c_str());
  } else {
    DeleteFileA(tempPath.c_str());
  }
  // Append, as the log was first opened: lines other processes add to the
  // trimmed log meanwhile are never written over.
  m_file = _fsopen(m_path.c_str(), "a+", _SH_DENYNO);
  if (IsOpen()) std::fseek(m_file, 0, SEEK_END);
}

bool CLogger::Write(std::string_view text) {
  if (!IsOpen()) return false;
  std::fwrite(text.data(), 1, text.size(), m_file);
  return true;
}

bool CLogger::WriteTab(std::string_view text) { return Write(text) && Write("\t"); }

bool CLogger::WriteLine(std::string_view text) {
  if (!Write(text)) return false;
  std::fputc('\n', m_file);
  std::fflush(m_file);
  return true;
}

bool CLogger::WriteTimeStamp() {
  if (!IsOpen()) return false;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char line[64];
  std::snprintf(line, sizeof line, "%02u:%02u:%02u\t%02u/%02u/%02u\t", now.wHour, now.wMinute, now.wSecond,
                now.wMonth, now.wDay, now.wYear % 100u);
  return WriteLine(line);
}

bool CLogger::WriteTimeStampAndBlank() { return WriteTimeStamp() && WriteLine(""); }

int CLogger::Printf(const char* format, ...) {
  if (!IsOpen()) return 0;
  char line[MAX_PATH];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return 0;
  WriteLine(line);
  return n < static_cast<int>(sizeof line) ? n : static_cast<int>(sizeof line) - 1;
}
