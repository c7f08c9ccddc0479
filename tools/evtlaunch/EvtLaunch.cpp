/*
 * Carries one button event from command line to exit code. A named mutex admits a single copy,
 * which loads its texts, parses the line, looks up the event's Index and lets that number choose
 * scan, copy or button panel. An unusable line, an unknown event or another Index ends with 0 and
 * starts nothing.
 */
#include "EvtLaunch.h"

#include "Launcher.h"
#include "ProgramFolder.h"
#include "StiCommandLine.h"
#include "resource.h"
#include "windows.h"

namespace {

constexpr const char* kTextLibrary = "evtlaunchtext.dll";
constexpr int kCaptionChars = 64;
constexpr int kMessageChars = 256;

std::string LoadText(HINSTANCE library, UINT id, int chars) {
  std::string text(static_cast<std::size_t>(chars), '\0');
  if (!library || LoadStringA(library, id, text.data(), chars) <= 0) return {};
  return text.c_str();
}

// The texts of the library in the program's own folder; empty without it.
LAUNCHER_TEXTS LoadTexts() {
  LAUNCHER_TEXTS texts;
  HINSTANCE h = LoadLibraryBesideProgram(kTextLibrary);
  texts.strCaption = LoadText(h, IDS_CAPTION, kCaptionChars);
  texts.strQuestion = LoadText(h, IDS_OPEN_BUTTON_PANEL, kMessageChars);
  texts.strNotInstalled = LoadText(h, IDS_DOCSCAN_MISSING, kMessageChars);
  // The texts are already copied into strings, so the library can go.
  if (h) FreeLibrary(h);
  return texts;
}

int Launch(const std::string& cmdLine) {
  const LAUNCHER_TEXTS texts = LoadTexts();
  STI_EVENT_ARGS args;
  if (!ParseStiCommandLine(cmdLine, &args)) return 0;
  // In and out: GetEventIndex may replace it with a newer instance's index, and the program
  // lookups below must use that one.
  std::string index = args.strInstance;
  const auto action = GetEventIndex(args.strEventGuid, &index);
  if (!action) return 0;
  switch (*action) {
    case 0: {
      const auto app = FindDocScanApp();
      if (!app) {
        MessageBoxA(nullptr, texts.strNotInstalled.c_str(), texts.strCaption.c_str(), MB_OK | MB_ICONINFORMATION);
        return kLaunchFailed;
      }
      return LaunchScan(*app, index, texts) ? 0 : kLaunchFailed;
    }
    case 1: {
      const auto copy = FindCopyProgram(index);
      // && binds tighter than ?:, so a missing program and a failed start both give kLaunchFailed.
      return copy && StartAndWait("\"" + *copy + "\" -p") ? 0 : kLaunchFailed;
    }
    case 2: {
      const auto panel = FindButtonPanel(index);
      return panel && StartAndWait("\"" + *panel + "\"") ? 0 : kLaunchFailed;
    }
    default:
      return 0;
  }
}

}  // namespace

int EvtLaunchMain(const std::string& cmdLine) {
  // Made and tested in one step: an open-then-create pair would let two
  // copies slip through together.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kEvtLaunchMutex);
  if (!mutex) return 0;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // This handle refers to the other copy's mutex, which this thread does not own, so it is
    // closed without a release.
    CloseHandle(mutex);
    return 0;  // another copy works on an event; this one is dropped
  }
  // The mutex stays held through message boxes and the wait for the started program.
  const int code = Launch(cmdLine);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return code;
}
