/*
 * Answers the Windows version calls from a small key=value text file in the system root.
 * CurrentMachine reads that file afresh on each call and SetMachine replaces it, so processes with
 * the same root agree without sharing memory. The field tables drive both directions, and one
 * template fills the A and W records from the result.
 */
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "lumora/sysroot.h"
#include "win/errors.h"
#include "win/strings.h"
#include "win/version.h"

namespace lumora {
namespace {

std::filesystem::path MachineFile() { return SystemRoot() / "os-version"; }

// One key of the file: its name and where it lives in MachineInfo.
template <class T>
struct Field {
  const char* key;
  T MachineInfo::*member;
};
// Reading and writing both walk these tables, so a key added here is handled in both. There is one
// table per type because a member pointer must match its field's type exactly.
constexpr Field<DWORD> kDwordFields[] = {
    {"major", &MachineInfo::major},
    {"minor", &MachineInfo::minor},
    {"build", &MachineInfo::build},
    {"platform", &MachineInfo::platform},
};
constexpr Field<WORD> kWordFields[] = {
    {"spmajor", &MachineInfo::servicePackMajor},
    {"spminor", &MachineInfo::servicePackMinor},
    {"suite", &MachineInfo::suiteMask},
};
constexpr Field<bool> kFlagFields[] = {
    {"admin", &MachineInfo::isAdministrator},
    {"iswow64process", &MachineInfo::hasIsWow64Process},
};

// Unknown keys are ignored. Base 0 lets a number be written in hex or octal, so 0x10 is 16 and 010
// is 8; text that is no number gives 0.
void Apply(MachineInfo& m, const std::string& key, const std::string& value) {
  const unsigned long n = std::strtoul(value.c_str(), nullptr, 0);
  for (const auto& f : kDwordFields) {
    if (key == f.key) m.*f.member = static_cast<DWORD>(n);
  }
  for (const auto& f : kWordFields) {
    if (key == f.key) m.*f.member = static_cast<WORD>(n);
  }
  for (const auto& f : kFlagFields) {
    if (key == f.key) m.*f.member = n != 0;
  }
  if (key == "product") m.productType = static_cast<BYTE>(n);
  // Leaves room for the NUL in the 128-character field of the version records.
  if (key == "csd") m.csdVersion = value.substr(0, 127);
}

}  // namespace

MachineInfo CurrentMachine() {
  // Starts from the defaults, so a missing file or key leaves them in place. When a key is
  // repeated, the last line wins.
  MachineInfo m;
  std::ifstream in(MachineFile());
  for (std::string line; std::getline(in, line);) {
    // Without this, a file with CRLF line ends would leave a carriage return on the csd text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    // The value is passed on untrimmed because blanks in csd count: " A " must come back whole.
    // Numbers don't mind, as strtoul skips leading blanks.
    Apply(m, key, line.substr(eq + 1));
  }
  return m;
}

void SetMachine(const MachineInfo& m) {
  std::ostringstream out;
  for (const auto& f : kDwordFields) out << f.key << '=' << m.*f.member << '\n';
  for (const auto& f : kWordFields) out << f.key << '=' << m.*f.member << '\n';
  for (const auto& f : kFlagFields) out << f.key << '=' << (m.*f.member ? 1 : 0) << '\n';
  // A BYTE would be streamed as a character, not as digits.
  out << "product=" << static_cast<unsigned>(m.productType) << '\n';
  out << "csd=" << m.csdVersion << '\n';
  // Written beside and renamed over, so a reader never sees half a file.
  auto tmp = MachineFile();
  tmp += ".new";
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the rename.
  std::ofstream(tmp, std::ios::binary | std::ios::trunc) << out.str();
  std::filesystem::rename(tmp, MachineFile());
}

}  // namespace lumora

namespace {

// The fields both widths share; the EX part only when the size asks for it.
template <class Info, class Ex>
BOOL FillVersion(Info* info, DWORD plainSize, DWORD exSize, void (*copyCsd)(Info*, const std::string&)) {
  // The caller's size tells which record it passed, so it must be one of the two exactly. A null
  // record gets the same error.
  if (!info || (info->dwOSVersionInfoSize != plainSize && info->dwOSVersionInfoSize != exSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const lumora::MachineInfo m = lumora::CurrentMachine();
  info->dwMajorVersion = m.major;
  info->dwMinorVersion = m.minor;
  info->dwBuildNumber = m.build;
  info->dwPlatformId = m.platform;
  copyCsd(info, m.csdVersion);
  // A plain record ends before these fields; filling them regardless would write past the caller's
  // memory.
  if (info->dwOSVersionInfoSize == exSize) {
    auto* ex = reinterpret_cast<Ex*>(info);
    ex->wServicePackMajor = m.servicePackMajor;
    ex->wServicePackMinor = m.servicePackMinor;
    ex->wSuiteMask = m.suiteMask;
    ex->wProductType = m.productType;
    ex->wReserved = 0;
  }
  return TRUE;
}

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  return FillVersion<OSVERSIONINFOA, OSVERSIONINFOEXA>(
      info, sizeof(OSVERSIONINFOA), sizeof(OSVERSIONINFOEXA), [](OSVERSIONINFOA* i, const std::string& csd) {
        std::memset(i->szCSDVersion, 0, sizeof i->szCSDVersion);
        // string::copy adds no NUL, so the terminator comes from the clearing above.
        csd.copy(i->szCSDVersion, sizeof i->szCSDVersion - 1);
      });
}

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  return FillVersion<OSVERSIONINFOW, OSVERSIONINFOEXW>(
      info, sizeof(OSVERSIONINFOW), sizeof(OSVERSIONINFOEXW), [](OSVERSIONINFOW* i, const std::string& csd) {
        std::memset(i->szCSDVersion, 0, sizeof i->szCSDVersion);
        // Counts char16_t units, not bytes: sizeof would give 256 here, twice the array's length.
        lumora::AnsiToWide(csd.c_str()).copy(i->szCSDVersion, 127);
      });
}
