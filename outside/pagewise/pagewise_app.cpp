// The document-scan application stand-in's program: it records how it was
// started; " -a CONFIGURE" may add a scripted profile and then tells every
// window with the registered profile-change message.
#include <string>
#include <vector>

#include "PagewiseStandIn.h"
#include "standin/recording_program.h"
#include "standin/script.h"
#include "win/process.h"
#include "win/user.h"

namespace {

// The value after a switch ("-a", "-p", "-s"), "" when it is not given.
std::string SwitchValue(const std::vector<std::string>& args, const char* name) {
  for (std::size_t i = 1; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const int code = standin::RecordStart(pagewise::kAppRecord);
  const std::vector<std::string> args(argv, argv + argc);
  const std::string action = SwitchValue(args, "-a");
  standin::Record(pagewise::kAppRecord, {"switches", action, SwitchValue(args, "-p"), SwitchValue(args, "-s")});
  if (action == "CONFIGURE") {
    if (auto added = standin::ScriptString(pagewise::kAppScript, "ConfigureAdds")) {
      for (const std::string& index : standin::ScriptValueNames(pagewise::kProfilesScript)) {
        auto names = standin::ScriptStrings(pagewise::kProfilesScript, index.c_str()).value_or(std::vector<std::string>{});
        names.push_back(*added);
        standin::SetScriptStrings(pagewise::kProfilesScript, index.c_str(), names);
      }
      PostMessageA(HWND_BROADCAST, RegisterWindowMessageA(pagewise::kProfileChangeMessage), 0, 0);
    }
  }
  return code;
}
