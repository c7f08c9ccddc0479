// Texts from the driver's pipe and from WM_COPYDATA, the reader's
// connections, and its end.
#include <cstring>

#include "CLcdViewDlg.h"
#include "CReaderThread.h"
#include "lumora/dialog_driver.h"
#include "resource.h"
#include "viewer_fixture.h"
#include "windows.h"

namespace ui = lumora::ui;

namespace {

// The length is passed along because a string built from the bare literal would end at its first
// zero.
std::string Bytes(const char* text, std::size_t n) { return std::string(text, n); }

// SendMessageA returns only when the dialog has handled the block, so a caller can check the
// answer and the text at once, without WaitForText.
LRESULT SendCopyData(HWND dlg, const std::string& bytes) {
  COPYDATASTRUCT cds{};
  cds.dwData = 0x1234;
  cds.cbData = static_cast<DWORD>(bytes.size());
  cds.lpData = const_cast<char*>(bytes.data());
  return SendMessageA(dlg, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
}

}  // namespace

TEST_F(Viewer, ShowsEachPipeTextUpToItsZeroWithout0x14) {
  StartViewer();
  // The literals are split after \x14 because the hex escape would also swallow the A that
  // follows. In AB\0CD\0 the text ends at the first zero; the last message is 256 bytes long with
  // its zero.
  const std::pair<std::string, std::string> cases[] = {
      {Bytes("READY\0", 6), "READY"},
      {Bytes("RE\x14" "AD\x14Y\0", 8), "READY"},
      {"NO ZERO", "NO ZERO"},
      {Bytes("  BLANKS KEPT\0", 14), "  BLANKS KEPT"},
      {Bytes("AB\0CD\0", 6), "AB"},
      {std::string(255, 'x') + '\0', std::string(255, 'x')},
  };
  for (const auto& [message, shown] : cases) {
    ASSERT_TRUE(SendPanelMessage(message));
    EXPECT_EQ(WaitForText(shown), shown);
  }
}

TEST_F(Viewer, TwoMessagesOfOneConnectionAreShownInTurn) {
  StartViewer();
  HANDLE pipe = OpenPanelPipe();
  ASSERT_NE(pipe, nullptr);
  ASSERT_TRUE(WriteMessage(pipe, Bytes("FIRST\0", 6)));
  EXPECT_EQ(WaitForText("FIRST"), "FIRST");
  // The handle is still open, so SECOND can only be shown if the reader goes on reading the same
  // connection.
  ASSERT_TRUE(WriteMessage(pipe, Bytes("SECOND\0", 7)));
  EXPECT_EQ(WaitForText("SECOND"), "SECOND");
  CloseHandle(pipe);
  ASSERT_TRUE(SendPanelMessage(Bytes("THIRD\0", 6)));
  EXPECT_EQ(WaitForText("THIRD"), "THIRD");
}

TEST_F(Viewer, AnEmptyOrOversizedMessageLeavesTheTextAndTheViewerListensAgain) {
  StartViewer();
  ASSERT_TRUE(SendPanelMessage(Bytes("KEEP\0", 5)));
  ASSERT_EQ(WaitForText("KEEP"), "KEEP");
  for (const std::string& bad : {std::string(), std::string(513, 'B'), std::string(600, 'C')}) {
    SCOPED_TRACE(bad.size());
    HANDLE pipe = OpenPanelPipe();
    ASSERT_NE(pipe, nullptr);
    ASSERT_TRUE(WriteMessage(pipe, bad));
    // The viewer ends this connection itself and takes the next client.
    HANDLE next = OpenPanelPipe();
    ASSERT_NE(next, nullptr);
    CloseHandle(next);
    CloseHandle(pipe);
    EXPECT_EQ(Text(), "KEEP");
  }
  ASSERT_TRUE(SendPanelMessage(Bytes("AFTER\0", 6)));
  EXPECT_EQ(WaitForText("AFTER"), "AFTER");
}

TEST_F(Viewer, EndsWhileAClientHoldsTheConnection) {
  StartViewer();
  HANDLE pipe = OpenPanelPipe();
  ASSERT_NE(pipe, nullptr);
  ASSERT_TRUE(WriteMessage(pipe, Bytes("HELD\0", 5)));
  ASSERT_EQ(WaitForText("HELD"), "HELD");
  StopViewer();  // the reader waits in a read: it must still end
  DWORD done = 0;
  // The write must fail: the viewer's end of the pipe is gone once StopViewer has returned.
  EXPECT_FALSE(WriteFile(pipe, "X", 2, &done, nullptr));
  CloseHandle(pipe);
}

TEST_F(Viewer, CopyDataShowsItsTextAndAnswers42) {
  StartViewer();
  // The second block is cut to 7 bytes, A 14 B C 0 X Y, so ABC shows both that 0x14 is dropped and
  // that the text stops at the zero. The first block has no zero, so only cbData ends it.
  const std::pair<std::string, std::string> cases[] = {
      {"ABC", "ABC"},
      {Bytes("A\x14" "BC\0XYZ", 7), "ABC"},
      {"", ""},
  };
  for (const auto& [block, shown] : cases) {
    EXPECT_EQ(SendCopyData(m_dlg, block), 42);
    EXPECT_EQ(Text(), shown);
  }
}

// The driver's client opens the pipe, writes and closes before the reader
// has called ConnectNamedPipe: its text must still be shown.
TEST(Reader, ShowsTheTextOfAClientThatCameAndWentBeforeTheConnect) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // No CLcdViewApp runs in this test, so the viewer's window class, a copy of the system dialog
  // class, is registered here before DoModal.
  WNDCLASSA wc{};
  ASSERT_TRUE(GetClassInfoA(nullptr, WC_DIALOG, &wc));
  wc.lpszClassName = "KQQLPanelEcho";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HANDLE pipe = CreatePanelTextPipe();
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreatePanelTextPipe(), INVALID_HANDLE_VALUE);  // the first instance only
  ASSERT_TRUE(SendPanelMessage(Bytes("EARLY\0", 6)));

  CLcdViewDlg dlg;
  CReaderThread reader(pipe, &dlg);
  std::string early, later;
  std::thread client;
  ui::SetDialogHook([&](HWND hwnd) {
    ASSERT_TRUE(reader.Start());
    // The client needs its own thread, because the hook has to return before DoModal can handle
    // messages. hwnd is captured by value, as the hook's parameter is gone by the time the thread
    // uses it.
    client = std::thread([&, hwnd] {
      auto wait = [&](const char* text) {
        for (int i = 0; i < 10000 && ui::Text(hwnd, IDC_PANEL_TEXT) != text; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ui::Text(hwnd, IDC_PANEL_TEXT);
      };
      early = wait("EARLY");
      SendPanelMessage(Bytes("LATER\0", 6));
      later = wait("LATER");
      PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
    });
  });
  dlg.DoModal();
  // After the join both texts can be read without a lock. The reader is stopped before its pipe is
  // closed, and the hook is removed while the locals it refers to still exist.
  client.join();
  reader.Stop();
  ui::SetDialogHook(nullptr);
  EXPECT_EQ(early, "EARLY");
  EXPECT_EQ(later, "LATER");
  CloseHandle(pipe);
  UnregisterClassA("KQQLPanelEcho", nullptr);
  CoUninitialize();
}
