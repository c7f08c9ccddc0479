// The viewer run headless on a thread of the test, on the machine of
// viewer_machine.h.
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
#include "viewer_machine.h"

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
