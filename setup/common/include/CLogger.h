// The plain-text log that every set-up step writes into the temporary folder.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class CLogger {
 public:
  // Opens or creates the log `fileName` in the temporary folder, keeps at most
  // its last kKeepBytes and writes the opening lines.
  explicit CLogger(const char* fileName);
  virtual ~CLogger();
  CLogger(const CLogger&) = delete;
  CLogger& operator=(const CLogger&) = delete;

  bool Write(std::string_view text);
  bool WriteTab(std::string_view text);
  bool WriteLine(std::string_view text);
  bool WriteTimeStamp();
  bool WriteTimeStampAndBlank();
  // sprintf into one line of at most 259 characters; the count written, 0 when closed.
  int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  static constexpr long kKeepBytes = 51200;

 private:
  bool IsOpen() const { return m_file != nullptr; }
  void Trim();

  FILE* m_file = nullptr;
  std::string m_path;
};
