/*
 * Plays both halves of an upgrade against a migration DLL within one process. RunUpgrade loads the
 * DLL through MigrationDll, makes the folders, calls the 9x exports with ANSI strings and then the
 * NT exports with wide ones, and reads back the files. Results are only recorded: an export that
 * returns an error does not stop the sequence. What the DLL hands out is copied into the record,
 * because the DLL is unloaded when RunUpgrade returns. Report then turns the record and the same
 * options into text.
 */
#include "upgrade_host.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "lumora/sysroot.h"

namespace lumora::upgrade {
namespace {

// Proc is deduced from the member passed in, so the cast follows its declared type. A missing
// export leaves the member null, which Ready looks for.
template <typename Proc>
void Resolve(HMODULE module, const char* name, Proc& proc) {
  proc = reinterpret_cast<Proc>(GetProcAddress(module, name));
}

// The file's bytes, "" when it is missing.
std::string ReadWindowsFile(const std::string& windowsPath) {
  const auto host = HostPath(windowsPath);
  if (!host) return "";
  // Binary mode keeps line ends such as \r\n as written. A stream that did not open reads as
  // empty, so that case gives "" too.
  std::ifstream in(*host, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes missing parents as well. A file system error lands in ec instead of being thrown, and the
// run goes on.
void MakeFolder(const std::string& windowsPath) {
  if (const auto host = HostPath(windowsPath)) {
    std::error_code ec;
    std::filesystem::create_directories(*host, ec);
  }
}

// "C:\UPGRADE\UNATTEND.TXT" gives "C:\UPGRADE"; a path without a backslash gives "".
std::string ParentOf(const std::string& windowsPath) {
  const size_t slash = windowsPath.find_last_of('\\');
  return slash == std::string::npos ? "" : windowsPath.substr(0, slash);
}

// The length -1 makes the conversion include the NUL, hence the extra unit in the buffer and the n
// - 1 afterwards: "Anna" gets 5 units, n is 5 and 4 remain. A failed conversion returns 0 and
// gives an empty string.
std::u16string Wide(const std::string& text) {
  std::u16string wide(text.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return wide;
}

// A NUL-separated list with a second NUL at its end.
template <typename Char>
std::basic_string<Char> MultiString(const std::basic_string<Char>& one) {
  // Both NULs are pushed explicitly, because c_str() by itself promises only one.
  std::basic_string<Char> list = one;
  list.push_back(Char{});
  list.push_back(Char{});
  return list;
}

}  // namespace

// A failed load leaves all the export pointers null. Construction reports nothing; the caller has
// to ask Ready.
MigrationDll::MigrationDll(const std::string& module) : m_module(LoadLibraryA(module.c_str())) {
  if (!m_module) return;
  Resolve(m_module, "QueryVersion", QueryVersion);
  Resolve(m_module, "Initialize9x", Initialize9x);
  Resolve(m_module, "MigrateUser9x", MigrateUser9x);
  Resolve(m_module, "MigrateSystem9x", MigrateSystem9x);
  Resolve(m_module, "InitializeNT", InitializeNT);
  Resolve(m_module, "MigrateUserNT", MigrateUserNT);
  Resolve(m_module, "MigrateSystemNT", MigrateSystemNT);
}

// From here on, pointers obtained from the DLL are invalid, including the strings QueryVersion
// gave out.
MigrationDll::~MigrationDll() {
  if (m_module) FreeLibrary(m_module);
}

// Must be true before any of the export pointers is called.
bool MigrationDll::Ready() const {
  return m_module && QueryVersion && Initialize9x && MigrateUser9x && MigrateSystem9x && InitializeNT &&
         MigrateUserNT && MigrateSystemNT;
}

UpgradeRecord RunUpgrade(const UpgradeOptions& options) {
  UpgradeRecord record;
  MigrationDll dll(options.module);
  // Returns with loaded still false and no calls, which Report shows as a refusal.
  if (!dll.Ready()) return record;
  record.loaded = true;
  MakeFolder(options.workingDir);
  MakeFolder(ParentOf(options.answerFile));
  // The export runs while the arguments are evaluated, so its entry is added after it has
  // returned.
  auto call = [&record](const char* name, LONG result) { record.calls.push_back({name, result}); };

  // The old system.
  const char* productId = nullptr;
  int* codePages = nullptr;
  const char* exeNames = nullptr;
  VENDORINFO* vendor = nullptr;
  call("QueryVersion", dll.QueryVersion(&productId, &record.dllVersion, &codePages, &exeNames, &vendor));
  record.productId = productId ? productId : "";
  record.codePages = codePages != nullptr;
  // Walks name by name to the empty string that ends the list: "a.exe\0b.exe\0\0" gives two names,
  // a null pointer none.
  for (const char* name = exeNames; name && *name; name += std::strlen(name) + 1) record.exeNames.emplace_back(name);
  record.vendorInfo = vendor != nullptr;
  if (vendor) record.vendor = *vendor;

  const std::string sources = MultiString(options.sourceDir);
  call("Initialize9x", dll.Initialize9x(options.workingDir.c_str(), sources.c_str(), nullptr));
  // Users differ only in the name passed; the registry key is HKEY_CURRENT_USER for each of them.
  for (const std::string& user : options.users) {
    call("MigrateUser9x", dll.MigrateUser9x(nullptr, options.answerFile.c_str(), HKEY_CURRENT_USER, user.c_str(),
                                            nullptr));
  }
  call("MigrateSystem9x", dll.MigrateSystem9x(nullptr, options.answerFile.c_str(), nullptr));

  // The new system, after the restart into it.
  const std::u16string wideWork = Wide(options.workingDir);
  const std::u16string wideSources = MultiString(Wide(options.sourceDir));
  call("InitializeNT", dll.InitializeNT(wideWork.c_str(), wideSources.c_str(), nullptr));
  // Opened only after the 9x calls, so that the NT exports see what those calls wrote into the
  // answer file. If it cannot be opened, they receive INVALID_HANDLE_VALUE.
  HINF answer = SetupOpenInfFileA(options.answerFile.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  for (const std::string& user : options.users) {
    const std::u16string wideUser = Wide(user);
    call("MigrateUserNT", dll.MigrateUserNT(answer, HKEY_CURRENT_USER, wideUser.c_str(), nullptr));
  }
  call("MigrateSystemNT", dll.MigrateSystemNT(answer, nullptr));
  if (answer != INVALID_HANDLE_VALUE) SetupCloseInfFile(answer);

  // Avoids a doubled separator: "C:\SETUP\WORK" needs one added, "C:\UPGRADE\WORK\" does not.
  const bool slash = !options.workingDir.empty() && options.workingDir.back() == '\\';
  record.migrateInf = ReadWindowsFile(options.workingDir + (slash ? "" : "\\") + "migrate.inf");
  record.answerFile = ReadWindowsFile(options.answerFile);
  return record;
}

// Needs the options RunUpgrade was given, since the module name and file paths come from there and
// not from the record.
std::string Report(const UpgradeRecord& record, const UpgradeOptions& options) {
  std::ostringstream out;
  if (!record.loaded) {
    out << "upgrade: " << options.module << " is no migration DLL (missing, or without the seven exports)\n";
    return out.str();
  }
  for (const UpgradeCall& c : record.calls) out << c.name << " returned " << c.result << '\n';
  out << "product id: " << record.productId << '\n';
  out << "DLL version: " << record.dllVersion << '\n';
  out << "code pages: " << (record.codePages ? "given" : "any") << '\n';
  out << "executables: ";
  if (record.exeNames.empty()) out << "(none)";
  for (const std::string& name : record.exeNames) out << name << ' ';
  out << '\n';
  if (record.vendorInfo) {
    out << "company: " << record.vendor.CompanyName << '\n';
    out << "support number: " << record.vendor.SupportNumber << '\n';
    out << "support URL: " << record.vendor.SupportUrl << '\n';
    out << "instructions: " << record.vendor.InstructionsToUser << '\n';
  } else {
    out << "vendor info: (none)\n";
  }
  out << "--- " << options.workingDir << (options.workingDir.ends_with('\\') ? "" : "\\") << "migrate.inf\n"
      << record.migrateInf;
  out << "--- " << options.answerFile << '\n' << record.answerFile;
  return out.str();
}

}  // namespace lumora::upgrade
