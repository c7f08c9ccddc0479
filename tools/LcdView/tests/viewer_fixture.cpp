/*
 * Runs the viewer on a thread of its own and hands its dialog to the test thread through m_dlg,
 * which the hook sets under m_lock before it wakes StartViewer. SetUp has to install the machine
 * first, and TearDown ends a viewer still running before it leaves COM. Pipe texts arrive on the
 * viewer's side at their own pace, so WaitForText polls.
 */
#include "viewer_fixture.h"

#include <chrono>

#include "lumora/dialog_driver.h"
#include "lumora/sysroot.h"
#include "resource.h"

namespace ui = lumora::ui;

namespace {

constexpr auto kPatience = std::chrono::seconds(10);

}  // namespace

void Viewer::SetUp() {
  lumora::SetProcessBitness(32);
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ASSERT_TRUE(InstallViewerMachine());
}

std::vector<std::string> Viewer::ScannerCalls() {
  std::vector<std::string> out;
  for (const auto& c : scannerfake::RecordedCalls()) {
    out.push_back(c.operation + (c.arguments.empty() ? "" : " " + c.arguments) + (c.locked ? " locked" : " unlocked"));
  }
  return out;
}

void Viewer::TearDown() {
  if (m_thread.joinable()) StopViewer();
  CoUninitialize();
  lumora::SetProcessBitness(64);
}

void Viewer::StartViewer() {
  m_dlg = nullptr;
  ui::SetDialogHook([this](HWND dlg) {
    std::lock_guard guard(m_lock);
    m_dlg = dlg;
    m_shown.notify_all();
  });
  m_thread = std::thread([this] {
    // COM is initialised per thread; the call in SetUp does not cover this one.
    CoInitialize(nullptr);
    m_app.InitInstance();
    CoUninitialize();
  });
  std::unique_lock guard(m_lock);
  ASSERT_TRUE(m_shown.wait_for(guard, kPatience, [this] { return m_dlg != nullptr; }));
}

void Viewer::StopViewer() {
  if (m_dlg) ui::Click(m_dlg, IDOK);
  m_thread.join();
  // The hook holds `this`, so it is removed once the viewer's thread has ended.
  ui::SetDialogHook(nullptr);
  m_dlg = nullptr;
}

std::string Viewer::Text() const { return ui::Text(m_dlg, IDC_PANEL_TEXT); }

std::string Viewer::WaitForText(const std::string& expected) const {
  auto until = std::chrono::steady_clock::now() + kPatience;
  std::string text = Text();
  while (text != expected && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    text = Text();
  }
  return text;
}
