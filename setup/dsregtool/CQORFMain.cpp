/*
 * Turns dsregtool's command line into one run of CModTwainDS and an exit code. DsRegToolMain
 * answers requests for help itself and gives any other line to Run, which picks the function from
 * the first argument. The arguments are taken one by one from a shared position in the line, so
 * the order of the GetNextToken calls is the command's syntax. A cut argument is remembered across
 * these calls, and the run is refused before a worker exists, so a rejected line changes no files.
 */
#include "CQORFMain.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

#include "CModTwainDS.h"
#include "windows.h"

namespace {

constexpr const char* kUsage =
    "Syntax: dsregtool.exe <Function to call> <GUID> <FilePrefix> <CheckKey> <CheckKeyValue> <DeviceSWRegKey> "
    "<0|1>\n\n\t\tFunctions available\n\t\t\t\tMAddDS\n\t\t\t\tAddDS\n\t\t\t\tRemoveDS\n\n\t\tLong file names "
    "should be enclosed in quotes\n\n\t\t<0|1> parameter indicates logging and is optional.  Default is logging on "
    "(1).";

struct FunctionName {
  const char* name;
  int code;
};
// Searched in this order; the first whose two letters agree decides.
constexpr FunctionName kFunctions[] = {
    {"AddDS", kFunctionAddDS},
    {"RemoveDS", kFunctionRemoveDS},
    {"MAddDS", kFunctionMAddDS},
    {"MRemoveDS", kFunctionMRemoveDS},
};

// The underscore belongs to the prefix, as the worker appends the number directly: kqql_ and 0003
// give kqql_0003. The co-installer's twain_ds.cpp builds the same folder name, so the two must
// stay in step.
constexpr const char* kDefaultFilePrefix = "kqql_";
constexpr const char* kDefaultCheckKey = "DeviceData";
constexpr const char* kDefaultCheckKeyValue = "InstallCLSID";

// Copies at most kArgSize - 1 characters, so a longer argument is cut;
// false when it was.
bool CopyArg(char* out, std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), CQORFMain::kArgSize - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n == text.size();
}

// The next piece of the line between blanks; runs of blanks are one separator.
bool NextPiece(const char*& pos, std::string_view& piece) {
  while (*pos == ' ') ++pos;
  if (!*pos) return false;
  const char* start = pos;
  while (*pos && *pos != ' ') ++pos;
  // The piece is a view into the command line, not a copy, so it is valid only as long as that
  // text is.
  piece = std::string_view(start, static_cast<size_t>(pos - start));
  return true;
}

bool EndsWithQuote(std::string_view text) { return !text.empty() && text.back() == '"'; }

}  // namespace

// Two letters are enough and case is ignored: "AddDS", "ad" and "Adx" all select AddDS, while "a"
// alone selects nothing. A new function must differ from the others in its first two letters.
// Null, empty or unknown names give 0.
int GetFunctionCode(const char* name) {
  if (!name) return 0;
  for (const FunctionName& f : kFunctions) {
    if (strncasecmp(name, f.name, 2) == 0) return f.code;
  }
  return 0;
}

// The prefix becomes part of paths that are written and deleted, so it may not hold anything that
// leads to another folder. Two dots are refused anywhere, even in "a..b".
bool IsPlainFilePrefix(const char* prefix) {
  const std::string_view text(prefix);
  return text.find_first_of("\\/:") == std::string_view::npos && text.find("..") == std::string_view::npos;
}

// Logging starts switched on, and the empty token text makes GetNextToken report the end until a
// command line is set.
CQORFMain::CQORFMain() : m_bLogging(1), m_pszToken("") {
  m_szFunction[0] = m_szDeviceSWRegKey[0] = m_szCheckKeyValue[0] = m_szCheckKey[0] = '\0';
  m_szFilePrefix[0] = m_szGUID[0] = m_szLogging[0] = '\0';
}

// False means that the line has ended, and `out` is then untouched. True can still come with an
// empty argument, as for "". The cut flag is only ever added to here, so one check after the last
// argument covers them all.
bool CQORFMain::GetNextToken(char* out) {
  std::string_view piece;
  if (!NextPiece(m_pszToken, piece)) return false;
  if (piece.front() != '"') {
    m_bArgCut |= !CopyArg(out, piece);
    return true;
  }
  piece.remove_prefix(1);
  // The opening quote is already gone, so "word" arrives as word" and loses its last character. A
  // lone quote leaves nothing, and the size test keeps the subtraction from wrapping below zero.
  if (piece.empty() || EndsWithQuote(piece)) {  // a lone quote, or "word"
    m_bArgCut |= !CopyArg(out, piece.substr(0, piece.empty() ? 0 : piece.size() - 1));
    return true;
  }
  // A quoted argument runs on to the first piece that ends with a quote; its
  // pieces are joined with one blank each.
  std::string result(piece);
  // For "my key" the pieces are my and key", which give my key. If no piece ends with a quote, the
  // argument takes the rest of the line.
  while (NextPiece(m_pszToken, piece)) {
    result += ' ';
    if (EndsWithQuote(piece)) {
      result.append(piece.substr(0, piece.size() - 1));
      break;
    }
    result.append(piece);
  }
  m_bArgCut |= !CopyArg(out, result);
  return true;
}

// Only the first character counts: "0" and "01" switch logging off, any other text leaves it on.
// Without the argument the default stays.
void CQORFMain::ReadLoggingFlag() {
  if (GetNextToken(m_szLogging)) m_bLogging = m_szLogging[0] == '0' ? 0 : 1;
}

bool CQORFMain::Run(const char* commandLine) {
  SetCommandLine(commandLine);
  if (!GetNextToken(m_szFunction)) return false;
  const int function = GetFunctionCode(m_szFunction);
  switch (function) {
    case kFunctionAddDS:
    case kFunctionRemoveDS:
      return RunAddDS(function);
    case kFunctionMAddDS:
    case kFunctionMRemoveDS:
      return RunMAddDS(function);
    default:
      return false;
  }
}

bool CQORFMain::RunAddDS(int function) {
  // All five arguments are required, and the reading stops at the first one missing.
  if (!GetNextToken(m_szGUID) || !GetNextToken(m_szFilePrefix) || !GetNextToken(m_szCheckKey) ||
      !GetNextToken(m_szCheckKeyValue) || !GetNextToken(m_szDeviceSWRegKey)) {
    return false;
  }
  // Read before the check below, so a logging argument that was cut refuses the run too.
  ReadLoggingFlag();
  // A cut argument would name another key, identifier or file.
  if (m_bArgCut || !IsPlainFilePrefix(m_szFilePrefix)) return false;
  CModTwainDS worker(m_szGUID, m_szFilePrefix, m_szCheckKey, m_szCheckKeyValue, m_szDeviceSWRegKey);
  worker.AddTwainDS(function == kFunctionAddDS, m_bLogging != 0);
  return true;
}

// "MAddDS" alone uses all three defaults and keeps logging on. Once a prefix is given, both check
// arguments are needed too: with "MAddDS kqql_" the check key is still empty from the constructor,
// and the run is refused below.
bool CQORFMain::RunMAddDS(int function) {
  if (!GetNextToken(m_szFilePrefix)) {
    CopyArg(m_szFilePrefix, kDefaultFilePrefix);
    CopyArg(m_szCheckKey, kDefaultCheckKey);
    CopyArg(m_szCheckKeyValue, kDefaultCheckKeyValue);
  } else if (GetNextToken(m_szCheckKey) && GetNextToken(m_szCheckKeyValue)) {
    ReadLoggingFlag();
  }
  if (!m_szFilePrefix[0] || !m_szCheckKey[0] || !m_szCheckKeyValue[0]) return false;
  if (m_bArgCut || !IsPlainFilePrefix(m_szFilePrefix)) return false;
  CModTwainDS worker(m_szFilePrefix, m_szCheckKey, m_szCheckKeyValue);
  worker.MAddTwainDS(function == kFunctionMAddDS, m_bLogging != 0);
  return true;
}

// Help is shown only when the whole line is one of these switches; "/h x" goes to Run as an
// unknown function and gives 1. An exit code of 0 means that help was shown or the worker ran.
// File operations that failed are not reflected in it, as the worker's functions return nothing.
int DsRegToolMain(const char* commandLine) {
  const char* line = commandLine ? commandLine : "";
  if (!*line || !std::strcmp(line, "/?") || !std::strcmp(line, "/h") || !std::strcmp(line, "-?") ||
      !std::strcmp(line, "-h")) {
    MessageBoxA(nullptr, kUsage, "Usage", MB_OK);
    return 0;
  }
  CQORFMain program;
  return program.Run(line) ? 0 : 1;
}
