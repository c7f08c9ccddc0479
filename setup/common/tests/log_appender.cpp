// A second process for the logger's tests: appends one line to a log in the
// temporary folder, as another set-up program's writes reach it.
//   log_appender NAME TEXT
#include <cstdio>
#include <string>

#include "windows.h"
#include "win/crt.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  FILE* log = _fsopen((std::string(temp) + argv[1]).c_str(), "a", _SH_DENYNO);
  if (!log) return 1;
  std::fputs(argv[2], log);
  std::fputc('\n', log);
  return std::fclose(log) == 0 ? 0 : 1;
}
