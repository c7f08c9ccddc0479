#include "viewer_fixture.h"

#include <chrono>
#include <cstring>

#include "lumora/dialog_driver.h"
#include "lumora/sysroot.h"
#include "standin/install.h"
#include "standin/script.h"
#include "resource.h"

namespace ui = lumora::ui;

namespace {

constexpr const char* kPipeName = "\\\\.\\pipe\\KQQLPanelEcho";
constexpr auto kPatience = std::chrono::seconds(10);

}  // namespace

void Viewer::SetUp() {
  lumora::SetProcessBitness(32);
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ASSERT_EQ(standin::InstallComServer(scnmgr::kModuleName, KQSCNMGR_MODULE_FILE), S_OK);
  ASSERT_EQ(standin::InstallComServer(scannerfake::kModuleName, SCANNERFAKE_MODULE_FILE), S_OK);
  OLECHAR fake[39] = {};
  StringFromGUID2(CLSID_ScannerFake, fake, 39);
  ASSERT_TRUE(standin::SetScriptString(scnmgr::kScanManagerScript, "ScannerClass", standin::Narrow(fake)));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE,
                          "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000",
                          &key),
            ERROR_SUCCESS);
  for (auto [name, value] : {std::pair{"FriendlyName", "KQ Lumora 5130"}, std::pair{"CreateFileName", "\\\\.\\usbscan0"}}) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
  }
  RegCloseKey(key);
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

HANDLE OpenPanelPipe() {
  auto until = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    HANDLE h = CreateFileA(kPipeName, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (std::chrono::steady_clock::now() >= until) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool WriteMessage(HANDLE pipe, const std::string& bytes) {
  DWORD done = 0;
  return WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size();
}

bool SendPanelMessage(const std::string& bytes) {
  HANDLE pipe = OpenPanelPipe();
  if (!pipe) return false;
  bool written = WriteMessage(pipe, bytes);
  CloseHandle(pipe);
  return written;
}
