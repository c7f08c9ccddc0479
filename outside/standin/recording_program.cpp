/*
 * Records the start first and then reads the exit code, so an absent script still leaves a line.
 */
#include "standin/recording_program.h"

#include "standin/script.h"
#include "win/process.h"

namespace standin {

int RecordStart(const char* name) {
  Record(name, {"start", GetCommandLineA()});
  return static_cast<int>(ScriptDword(name, "ExitCode").value_or(0));
}

}  // namespace standin
