// The Windows command-line rules and the calling process's own command line.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>

#include "lumora/process_start.h"
#include "lumora/sysroot.h"
#include "spawn_env.h"
#include "wide.h"
#include "win/process.h"

namespace lumora {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The command line this process was started with: the one CreateProcess
// passed when it started this very process, else one made from its argv.
std::string OwnCommandLine() {
  if (SpawnedByLayer()) {
    if (const char* line = getenv(kEnvCommandLine)) return line;
  }
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t pos = 0; pos < raw.size();) {
    std::size_t end = raw.find('\0', pos);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(pos, end - pos));
    pos = end + 1;
  }
  if (!args.empty() && args[0].find('/') != std::string::npos) {
    std::error_code ec;
    args[0] = WindowsPath(std::filesystem::absolute(args[0], ec));
  }
  return JoinCommandLine(args);
}

}  // namespace

std::vector<std::string> ParseCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::size_t i = 0, n = line.size();
  // The program name: quotes toggle, backslashes are plain.
  std::string program;
  bool quoted = false;
  for (; i < n && (quoted || !Blank(line[i])); ++i) {
    if (line[i] == '"') quoted = !quoted;
    else program += line[i];
  }
  args.push_back(program);
  for (;;) {
    while (i < n && Blank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    quoted = false;
    while (i < n) {
      std::size_t slashes = 0;
      while (i < n && line[i] == '\\') ++slashes, ++i;
      if (i < n && line[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2) {
          arg += '"';
        } else if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      arg.append(slashes, '\\');
      if (i >= n || (!quoted && Blank(line[i]))) break;
      arg += line[i++];
    }
    args.push_back(arg);
  }
  return args;
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (k) line += ' ';
    bool plain = !a.empty() && a.find_first_of(" \t\"") == std::string::npos;
    if (plain) {
      line += a;
      continue;
    }
    if (k == 0) {  // the program name knows no escapes
      line += '"' + a + '"';
      continue;
    }
    line += '"';
    std::size_t slashes = 0;
    for (char c : a) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      line.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
      slashes = 0;
      line += c;
    }
    line.append(slashes * 2, '\\');
    line += '"';
  }
  return line;
}

}  // namespace lumora

// The command line the process started with, as Windows keeps it.
LPSTR GetCommandLineA() {
  static std::string line = lumora::OwnCommandLine();
  return line.data();
}

LPWSTR GetCommandLineW() {
  static std::u16string line = lumora::WideText(GetCommandLineA());
  return line.data();
}
