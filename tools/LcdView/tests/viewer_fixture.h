// The viewer run headless on a thread of the test, the outside scan manager
// handing out the scriptable scanner object for the one installed scanner,
// and a pipe client that writes as the driver does.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CLcdViewApp.h"
#include "ScanManagerStandIn.h"
#include "ScannerFake.h"

class Viewer : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs CLcdViewApp::InitInstance until its dialog is up.
  void StartViewer();
  // Presses OK and waits for InitInstance to return.
  void StopViewer();

  std::string Text() const;
  // The edit's text once it equals `expected`, or the last one seen when it
  // did not within a few seconds.
  std::string WaitForText(const std::string& expected) const;

  // The scanner object's calls as "operation arguments locked|unlocked".
  static std::vector<std::string> ScannerCalls();

  HWND m_dlg = nullptr;

 private:
  CLcdViewApp m_app;
  std::thread m_thread;
  std::mutex m_lock;
  std::condition_variable m_shown;
};

// One connection of the driver's kind: opened (waiting while the viewer is
// busy with another client), one write per message, closed. Null when the
// pipe could not be opened within a few seconds.
HANDLE OpenPanelPipe();
bool WriteMessage(HANDLE pipe, const std::string& bytes);
bool SendPanelMessage(const std::string& bytes);
