#include "StiCommandLine.h"

namespace {

constexpr std::string_view kDisabled = "disable#";
constexpr std::string_view kEventSwitch = "StiEvent:";
constexpr std::size_t kInstanceLength = 4;
constexpr std::size_t kEventTextLength = 63;

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ParseStiCommandLine(std::string_view cmdLine, STI_EVENT_ARGS* args) {
  if (cmdLine.find(kDisabled) != std::string_view::npos) return false;
  // The instance is looked for only behind the "#", never in the program path.
  const std::size_t hash = cmdLine.find('#');
  if (hash == std::string_view::npos) return false;
  const std::size_t slash = cmdLine.find('\\', hash);
  if (slash == std::string_view::npos) return false;
  // Four digits exactly: the instance becomes part of key paths and of the
  // document-scan application's command line.
  std::string_view instance = cmdLine.substr(slash + 1, kInstanceLength);
  if (instance.size() != kInstanceLength) return false;
  for (char c : instance)
    if (!IsDecimal(c)) return false;

  const std::size_t event = cmdLine.find(kEventSwitch);
  if (event == std::string_view::npos) return false;
  const std::string_view eventText = cmdLine.substr(event, kEventTextLength);
  const std::size_t brace = eventText.find('{');
  if (brace == std::string_view::npos) return false;
  args->strInstance.assign(instance);
  args->strEventGuid.assign(eventText.substr(brace));
  return true;
}
