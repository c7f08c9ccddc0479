// The command-line front end of dsregtool: the tokeniser, the function names
// and the argument rules of the four functions.
#pragma once

#include "win/types.h"

// Function codes of GetFunctionCode.
constexpr int kFunctionAddDS = 4;
constexpr int kFunctionRemoveDS = 5;
constexpr int kFunctionMAddDS = 14;
constexpr int kFunctionMRemoveDS = 15;

// The code of the function whose first two letters (any case) the name has;
// 0 when none agrees.
int GetFunctionCode(const char* name);

// The prefix names folders directly below twain_32, so it must be a plain
// name: no folder separator, drive colon or parent reference.
bool IsPlainFilePrefix(const char* prefix);

class CQORFMain {
 public:
  CQORFMain();
  virtual ~CQORFMain() = default;
  CQORFMain(const CQORFMain&) = delete;
  CQORFMain& operator=(const CQORFMain&) = delete;

  // Runs the function the command line names (without the program name);
  // false for an unknown function or missing or refused arguments.
  bool Run(const char* commandLine);
  // Puts the tokeniser at the start of the line.
  void SetCommandLine(const char* commandLine) { m_pszToken = commandLine ? commandLine : ""; }
  // The next argument into `out` (kArgSize bytes), quotes resolved; false at
  // the end of the line. A longer argument is cut there, and the functions
  // then refuse the whole line.
  bool GetNextToken(char* out);

  static constexpr DWORD kArgSize = 260;

 private:
  bool RunAddDS(int function);
  bool RunMAddDS(int function);
  void ReadLoggingFlag();

  char m_szFunction[kArgSize];
  char m_szDeviceSWRegKey[kArgSize];
  char m_szCheckKeyValue[kArgSize];
  char m_szCheckKey[kArgSize];
  char m_szFilePrefix[kArgSize];
  char m_szGUID[kArgSize];
  char m_szLogging[kArgSize];
  int m_bLogging;
  bool m_bArgCut = false;  // an argument did not fit its buffer
  const char* m_pszToken;  // where the tokeniser stands in the command line
};

// The program: the usage box for an empty line or a help request, else the
// command line run by CQORFMain. Returns the exit code.
int DsRegToolMain(const char* commandLine);
