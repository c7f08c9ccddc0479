// dsregtool: adds and removes the scanners' TWAIN data sources for the
// package installer. It runs without a window; its result is the exit code.
#include "CQORFMain.h"
#include "lumora/sysroot.h"
#include "windows.h"

namespace {

// The command line after the program's own name (quoted or not) and the
// blanks behind it, as Windows hands it to a program's entry point.
const char* ArgumentsOf(const char* line) {
  if (!line) return "";
  bool quoted = false;
  while (*line && (quoted || (*line != ' ' && *line != '\t'))) {
    if (*line == '"') quoted = !quoted;
    ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

}  // namespace

int main() {
  lumora::SetProcessBitness(32);
  return DsRegToolMain(ArgumentsOf(GetCommandLineA()));
}
