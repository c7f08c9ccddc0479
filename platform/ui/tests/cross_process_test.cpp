// Windows of another process: found by class, posted and sent to (WM_COPYDATA
// with its answer, texts both ways), broadcast to, and registered message
// numbers that agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lumora/message_boxes.h"
#include "lumora/process_start.h"
#include "lumora/sysroot.h"
#include "windows.h"

namespace {

constexpr const char* kChildPath = "C:\\Program Files\\Lumora Test\\uichild.exe";

// Owns a child process and its two handles. The destructor kills a child that is still running, so
// a test that stops early leaves no process or window behind for the next one.
struct Child {
  PROCESS_INFORMATION pi{};
  explicit Child(const std::vector<std::string>& vars) {
    lumora::InstallProgram(kChildPath, UI_CHILD_BINARY);
    std::string env;
    // Each variable ends with a NUL and one more NUL closes the block: {"A=1", "B=2"} becomes A=1,
    // NUL, B=2, NUL, NUL.
    for (const auto& v : vars) env += v + '\0';
    env += '\0';
    // The program is named only in the command line, so the path is quoted to keep its spaces from
    // ending the name early.
    std::string line = std::string("\"") + kChildPath + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // On failure the handles are cleared, and the destructor takes a null process handle to mean
    // that there is nothing to end or close.
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, env.data(), nullptr, &si, &pi)) pi = {};
  }
  DWORD Exit() {
    // The exit code is final only once the process has ended; asked for earlier, it would read as
    // still active.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    return code;
  }
  ~Child() {
    if (!pi.hProcess) return;
    TerminateProcess(pi.hProcess, 1);
    // Termination is only requested above; the wait makes sure that the process is gone before the
    // next step relies on it.
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
};

// A child with a window of class cls, ready for messages.
HWND StartWindowChild(Child** child, const std::string& cls) {
  // Created before the child starts, so the name exists when the child looks for it. It is a
  // manual-reset event and stays signalled even if the child sets it before the wait begins.
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ("ready-" + cls).c_str());
  *child = new Child({"UICHILD_MODE=window", "UICHILD_CLASS=" + cls, "UICHILD_READY=ready-" + cls});
  // Waiting on the process too keeps a child that dies early from blocking the test for good.
  // Index 0 means ready; index 1 gives a null window. The caller deletes *child in either case.
  HANDLE both[] = {ready, (*child)->pi.hProcess};
  DWORD woke = WaitForMultipleObjects(2, both, FALSE, INFINITE);
  CloseHandle(ready);
  return woke == WAIT_OBJECT_0 ? FindWindowA(cls.c_str(), nullptr) : nullptr;
}

std::string Title(HWND hwnd) {
  char buf[128];
  GetWindowTextA(hwnd, buf, sizeof buf);
  return buf;
}

TEST(CrossProcess, FindPostAndSendToAnotherProcessesWindow) {
  Child* child = nullptr;
  HWND hwnd = StartWindowChild(&child, "STIExe_Window_Class");
  ASSERT_NE(hwnd, nullptr);
  // The class name is compared without regard to case. When a title is given as well, both must
  // match, as the next check shows.
  EXPECT_EQ(FindWindowA("stiexe_window_class", "READY"), hwnd);
  EXPECT_EQ(FindWindowA("STIExe_Window_Class", "other title"), nullptr);
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(hwnd, &pid), 0u);
  EXPECT_EQ(pid, child->pi.dwProcessId);
  EXPECT_TRUE(IsWindow(hwnd));

  // WM_COPYDATA: the block reaches the handler as a copy, its answer comes back.
  char abc[] = {'A', 'B', 'C', '\0', 'x'};
  // The length is 3, so the NUL and the 'x' behind it stay out of the copy and the title becomes
  // exactly "ABC".
  COPYDATASTRUCT cds{9, 3, abc};
  EXPECT_EQ(SendMessageA(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 42);
  EXPECT_EQ(Title(hwnd), "ABC");

  // A posted message is handled on the child's thread; the send after it
  // is answered after it ran, so the title already tells.
  ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 201, 2, 2));
  // WM_USER is 1024, so the child writes message 1029, wParam 0 and lParam -3 into its title. The
  // negative value shows that lParam keeps its sign on the way.
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 5, 0, -3), 7);
  EXPECT_EQ(Title(hwnd), "1029 0 -3");

  SetWindowTextA(hwnd, "renamed");
  EXPECT_EQ(FindWindowA("STIExe_Window_Class", "renamed"), hwnd);

  SendMessageA(hwnd, WM_CLOSE, 0, 0);
  // The handle is tested only after the child has exited, so the failures below are those of a
  // window whose process is gone.
  EXPECT_EQ(child->Exit(), 0u);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(FindWindowA("STIExe_Window_Class", nullptr), nullptr);
  delete child;
}

// The window records of the root, one file each.
std::size_t WindowRecords() {
  auto dir = lumora::SystemRoot() / "windows";
  std::error_code ec;
  std::size_t n = 0;
  // Only .win files count, because the list of registered messages, messages.txt, lies in the same
  // directory. A missing directory sets ec and gives 0.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) n += e.path().extension() == ".win";
  return n;
}

TEST(CrossProcess, AKilledProcesssWindowIsDroppedWhenFound) {
  // Each lookup meets the record of a window whose process was killed
  // before it could take its window away.
  using Lookup = bool (*)(HWND hwnd, const char* cls);
  // The lambdas capture nothing, so they convert to the plain function pointer; each returns true
  // if its call still treats the window as alive.
  const std::pair<const char*, Lookup> lookups[] = {
      {"IsWindow", [](HWND hwnd, const char*) { return IsWindow(hwnd) != FALSE; }},
      {"PostMessageA", [](HWND hwnd, const char*) { return PostMessageA(hwnd, WM_USER, 0, 0) != FALSE; }},
      {"SendMessageA", [](HWND hwnd, const char*) { return SendMessageA(hwnd, WM_USER + 5, 0, 0) == 7; }},
      {"GetWindowThreadProcessId", [](HWND hwnd, const char*) { return GetWindowThreadProcessId(hwnd, nullptr) != 0; }},
      {"GetClassNameA", [](HWND hwnd, const char*) {
         char name[64];
         return GetClassNameA(hwnd, name, sizeof name) != 0;
       }},
      {"FindWindowA", [](HWND, const char* cls) { return FindWindowA(cls, nullptr) != nullptr; }},
  };
  for (const auto& [name, lookup] : lookups) {
    SCOPED_TRACE(name);
    // Each lookup gets a class of its own, so FindWindowA cannot be satisfied by a window from
    // another round.
    const std::string cls = std::string("Killed_") + name;
    Child* child = nullptr;
    HWND hwnd = StartWindowChild(&child, cls);
    ASSERT_NE(hwnd, nullptr);
    // Counted while the child's window exists. The lookup after the kill must then both fail and
    // remove exactly this one record.
    const std::size_t listed = WindowRecords();
    TerminateProcess(child->pi.hProcess, 9);
    WaitForSingleObject(child->pi.hProcess, INFINITE);
    EXPECT_EQ(WindowRecords(), listed);  // nothing took the record away yet
    EXPECT_FALSE(lookup(hwnd, cls.c_str()));
    EXPECT_EQ(WindowRecords(), listed - 1);
    delete child;
  }
}

TEST(CrossProcess, BroadcastReachesEveryTopLevelWindow) {
  Child *first = nullptr, *second = nullptr;
  HWND a = StartWindowChild(&first, "Broadcast A");
  HWND b = StartWindowChild(&second, "Broadcast B");
  ASSERT_TRUE(a && b);
  UINT msg = RegisterWindowMessageA("ScanProfileAddDelete_{0F1E2D3C}");
  ASSERT_TRUE(PostMessageA(HWND_BROADCAST, msg, 1, 0));
  // The post carries 1 and the send carries 2. Each title must end up with the 2, which also shows
  // that the posted message was not handled after the sent one.
  SendMessageA(HWND_BROADCAST, msg, 2, 0);
  std::string want = std::to_string(msg) + " 2 0";
  EXPECT_EQ(Title(a), want);
  EXPECT_EQ(Title(b), want);
  delete first;
  delete second;
}

TEST(CrossProcess, RegisteredMessageNumbersAgree) {
  UINT here = RegisterWindowMessageA("Lumora Shared Message");
  RegisterWindowMessageA("Lumora Other Message");
  Child child({"UICHILD_MODE=register", "UICHILD_NAME=LUMORA shared MESSAGE"});
  // The child's exit code is the number's offset from 0xC000. The name is spelt in other case
  // there and must still give the same number.
  EXPECT_EQ(child.Exit() + 0xC000, here);
  Child other({"UICHILD_MODE=register", "UICHILD_NAME=Lumora Third Message"});
  UINT third = other.Exit() + 0xC000;
  EXPECT_NE(third, here);
  // The child registered this name first, so this process has to find it in the common list
  // instead of adding it again.
  EXPECT_EQ(RegisterWindowMessageA("Lumora Third Message"), third);
}

TEST(CrossProcess, ChildsMessageBoxTakesAQueuedAnswerOrNo) {
  // Boxes recorded earlier stay in the list, so the checks below count from this size and drop the
  // older entries.
  std::size_t before = lumora::RecordedMessageBoxes().size();
  // One answer for two boxes: the first child uses it up, and the second finds none and gets IDNO.
  lumora::QueueMessageBoxAnswers({IDYES});
  Child answered({"UICHILD_MODE=box", "UICHILD_TEXT=Replace?"});
  EXPECT_EQ(answered.Exit(), static_cast<DWORD>(IDYES));
  Child unanswered({"UICHILD_MODE=box", "UICHILD_TEXT=Again?"});
  EXPECT_EQ(unanswered.Exit(), static_cast<DWORD>(IDNO));
  auto boxes = lumora::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), before + 2);
  boxes.erase(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(boxes[0].text, "Replace?");
  EXPECT_EQ(boxes[0].caption, "Child");
  EXPECT_EQ(boxes[0].pid, answered.pi.dwProcessId);
  EXPECT_EQ(boxes[1].answer, IDNO);
}

}  // namespace
