// The switch in a system root with installed scanners whose buttons have
// application handlers, the outside scan manager listing them, and the
// dialog run headless on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_scanners.h"
#include "windows.h"

// What the dialog showed when it opened: the list's texts and the radio checked (0 for none).
struct DialogState {
  std::vector<std::string> devices;
  int selected = -1;
  int checked = 0;
};

class Switch : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An installed scanner (serial, display name) with the scan and copy
  // events handled by the launcher and a maintenance event; its instance.
  static std::string AddScanner(const std::string& serial, const std::string& name, bool withEvents = true) {
    return AddTestScanner(serial, name, withEvents);
  }
  static std::string DeviceId(const std::string& instance);
  static std::string EventsKey(const std::string& instance) { return EventsKeyOf(instance); }

  // Runs the program's InitInstance; `drive` gets the main dialog when it
  // opens (after the state was taken) and must end it; `nested` gets every
  // other dialog and must end it.
  static DialogState RunDialog(const std::function<void(HWND)>& drive,
                               const std::function<void(HWND)>& nested = {});
  // Opens the dialog, picks the radio button (0: none) and presses OK.
  static DialogState ChooseAndOk(int radio);

  // Registry reads: a value, or "<none>".
  static std::string Value(const std::string& key, const char* name, REGSAM view = 0);
  static void SetValue(const std::string& key, const char* name, const std::string& value, REGSAM view = 0);
  // Every value of the backup key's subkeys, "<event>\<value>" -> text.
  static std::map<std::string, std::string> Backup();
};
