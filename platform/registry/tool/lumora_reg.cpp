// lumora-reg: exports, imports and shows registry keys of the system root
// (LUMORA_SYSROOT), for people and tests.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "lumora/sysroot.h"
#include "win/registry.h"

namespace {

constexpr const char* kUsage =
    "usage: lumora-reg [--32 | --64] COMMAND ...\n"
    "  export KEY [FILE]   write KEY and every key below it as regedit 5 text (to stdout without FILE)\n"
    "  import FILE         apply a regedit 5 file ([-KEY] removes a key, \"name\"=- a value)\n"
    "  show KEY            list KEY's values and subkeys\n"
    "KEY is HKLM\\..., HKCU\\..., HKCR\\... (or HKEY_LOCAL_MACHINE\\... and so on).\n"
    "--32 and --64 pick the view of HKLM\\Software (default: 64-bit, no redirection).\n"
    "The system root is LUMORA_SYSROOT (default ~/.local/state/lumora).\n";

struct RootName {
  const char* name;
  HKEY key;
};
// Long and short forms lead to the same handles. The order doesn't matter, because SplitKey
// compares whole names.
const RootName kRoots[] = {
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKLM", HKEY_LOCAL_MACHINE}, {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {"HKCU", HKEY_CURRENT_USER},                {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}, {"HKCR", HKEY_CLASSES_ROOT},
};

// KEY split into its root and the path below it; false for an unknown root.
bool SplitKey(std::string_view text, HKEY* root, std::string* sub) {
  // Without a backslash, find gives npos and the whole text is the root's name.
  std::string_view head = text.substr(0, text.find('\\'));
  for (const auto& r : kRoots) {
    // Equal lengths are required, so a mere prefix such as "HK" matches nothing. The comparison is
    // bounded because head isn't NUL-terminated. "hkcu\Software\Tool" gives a head of 4 characters
    // and "Software\Tool" below it; "HKLM" alone gives an empty path, the root itself.
    if (head.size() == std::strlen(r.name) && strncasecmp(head.data(), r.name, head.size()) == 0) {
      *root = r.key;
      *sub = head.size() < text.size() ? std::string(text.substr(head.size() + 1)) : std::string();
      return true;
    }
  }
  return false;
}

// Returns the exit status 1, so that callers can report and return in one step. A command line
// that fits no command exits with 2 instead.
int Fail(const std::string& what) {
  std::fprintf(stderr, "lumora-reg: %s\n", what.c_str());
  return 1;
}

std::string ErrorText(LONG r) {
  switch (r) {
    case ERROR_FILE_NOT_FOUND: return "no such key";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_REGISTRY_CORRUPT: return "the hive file is damaged (see the message above)";
    default: return "error " + std::to_string(r);
  }
}

// The whole text is built before the file is opened, so a key that can't be exported leaves an
// existing file as it was.
int Export(HKEY root, const std::string& sub, REGSAM view, const char* file) {
  std::string text;
  if (LONG r = lumora::ExportRegistryText(root, sub.c_str(), view, true, &text); r != ERROR_SUCCESS) {
    return Fail(ErrorText(r));
  }
  if (!file) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  // Binary mode writes the text's line ends as they are.
  std::ofstream out(file, std::ios::binary);
  out << text;
  return out.good() ? 0 : Fail(std::string("cannot write ") + file);
}

int Import(const char* file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Fail(std::string("cannot read ") + file);
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  // The file's name goes along for the messages: a bad line is reported as "bad.reg:5: ...". If
  // the importer leaves no message, the code's own text is used.
  if (LONG r = lumora::ImportRegistryText(text.str(), file, &error); r != ERROR_SUCCESS) {
    return Fail(error.empty() ? ErrorText(r) : error);
  }
  return 0;
}

// The key's own text (values and last-write time), then its subkeys by name.
int Show(HKEY root, const std::string& sub, REGSAM view) {
  std::string text;
  // With false the text holds this key alone, where Export passes true to take in the keys below.
  if (LONG r = lumora::ExportRegistryText(root, sub.c_str(), view, false, &text); r != ERROR_SUCCESS) {
    return Fail(ErrorText(r));
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  HKEY key = nullptr;
  if (LONG r = RegOpenKeyExA(root, sub.c_str(), 0, KEY_READ | view, &key); r != ERROR_SUCCESS) {
    return Fail(ErrorText(r));
  }
  // A registry key name has at most 255 characters, so 256 leaves room for the NUL.
  char name[256];
  for (DWORD i = 0;; ++i) {
    // The call overwrites the size with the name's length, so it is set again for each subkey.
    DWORD cch = sizeof name;
    if (RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // The closing backslash tells a subkey from the value lines above it.
    std::printf("%s\\\n", name);
  }
  RegCloseKey(key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The view is always named explicitly, so what is shown doesn't depend on the bitness of the
  // process.
  REGSAM view = KEY_WOW64_64KEY;
  int i = 1;
  // Options stand before the command: the loop ends at the first argument without a dash. If both
  // views are given, the last one counts.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string_view opt = argv[i];
    if (opt == "--help" || opt == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (opt == "--32") {
      view = KEY_WOW64_32KEY;
    } else if (opt == "--64") {
      view = KEY_WOW64_64KEY;
    } else {
      std::fputs(kUsage, stderr);
      return Fail("unknown option " + std::string(opt));
    }
  }
  if (i >= argc) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string_view command = argv[i++];
  // The number of arguments after the command. A count that doesn't fit the command falls through
  // to the usage text and status 2.
  int rest = argc - i;
  if (command == "import" && rest == 1) return Import(argv[i]);
  if ((command == "export" && (rest == 1 || rest == 2)) || (command == "show" && rest == 1)) {
    HKEY root = nullptr;
    std::string sub;
    if (!SplitKey(argv[i], &root, &sub)) return Fail(std::string("unknown root key in ") + argv[i]);
    return command == "show" ? Show(root, sub, view) : Export(root, sub, view, rest == 2 ? argv[i + 1] : nullptr);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
