// lumora-upgrade: plays Windows setup's upgrade from 9x for a migration DLL
// and shows what the DLL told setup and wrote.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lumora/sysroot.h"
#include "upgrade_host.h"

namespace {

constexpr const char* kUsage =
    "Usage: lumora-upgrade [--module DLL] [--work FOLDER] [--answer FILE] [--user NAME]... [--language LANGID]\n"
    "  Calls the migration DLL's exports in Windows setup's order and prints what it wrote.\n"
    "  Defaults: migrate.dll, C:\\SETUP\\WORK, C:\\SETUP\\UNATTEND.TXT, one user \"Default User\".\n";

}  // namespace

int main(int argc, char** argv) {
  lumora::SetProcessBitness(32);  // setup on the old system is a 32-bit program
  lumora::upgrade::UpgradeOptions options;
  bool usersGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Every option takes a value; a word that is no option is named as such.
    constexpr const char* kOptions[] = {"--module", "--work", "--answer", "--user", "--language"};
    if (std::none_of(std::begin(kOptions), std::end(kOptions), [&](const char* o) { return arg == o; })) {
      std::fprintf(stderr, "lumora-upgrade: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "lumora-upgrade: %s needs a value\n%s", arg.c_str(), kUsage);
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--module") {
      options.module = value;
    } else if (arg == "--work") {
      options.workingDir = value;
    } else if (arg == "--answer") {
      options.answerFile = value;
    } else if (arg == "--user") {
      if (!usersGiven) options.users.clear();
      usersGiven = true;
      options.users.push_back(value);
    } else if (arg == "--language") {
      char* end = nullptr;
      const unsigned long language = std::strtoul(value.c_str(), &end, 0);
      if (!*value.c_str() || *end || language > 0xFFFF) {
        std::fprintf(stderr, "lumora-upgrade: bad language %s\n", value.c_str());
        return 2;
      }
      lumora::SetUserDefaultLangID(static_cast<LANGID>(language));
    }
  }
  const lumora::upgrade::UpgradeRecord record = lumora::upgrade::RunUpgrade(options);
  std::fputs(lumora::upgrade::Report(record, options).c_str(), record.loaded ? stdout : stderr);
  return record.loaded ? 0 : 1;
}
