// The HTML Help stand-in: it opens no window but records each call.
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "htmlhelp.h"
#include "lumora/sysroot.h"
#include "standin/script.h"

namespace {

std::atomic<DWORD> g_nextCookie{0x4848};
// The stand-in's help window: one per process, never a real one.
const HWND kHelpWindow = reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x4850));

}  // namespace

HWND HtmlHelpA(HWND, LPCSTR pszFile, UINT uCommand, DWORD_PTR dwData) {
  switch (uCommand) {
    case HH_INITIALIZE: {
      const DWORD cookie = ++g_nextCookie;
      if (dwData) *reinterpret_cast<DWORD*>(dwData) = cookie;
      standin::Record("HtmlHelp", {"HH_INITIALIZE", std::to_string(cookie)});
      return nullptr;
    }
    case HH_UNINITIALIZE:
      standin::Record("HtmlHelp", {"HH_UNINITIALIZE", std::to_string(static_cast<DWORD>(dwData))});
      return nullptr;
    case HH_DISPLAY_TOC:
    case HH_DISPLAY_TOPIC: {
      const std::string file = pszFile ? pszFile : "";
      // A file name may carry "::/topic.htm" behind it.
      const auto host = lumora::HostPath(file.substr(0, file.find("::")));
      std::error_code ec;
      const bool found = host && std::filesystem::is_regular_file(*host, ec);
      standin::Record("HtmlHelp", {uCommand == HH_DISPLAY_TOC ? "HH_DISPLAY_TOC" : "HH_DISPLAY_TOPIC", file,
                                   found ? "shown" : "missing"});
      return found ? kHelpWindow : nullptr;
    }
    default:
      standin::Record("HtmlHelp", {"command " + std::to_string(uCommand), pszFile ? pszFile : ""});
      return nullptr;
  }
}
