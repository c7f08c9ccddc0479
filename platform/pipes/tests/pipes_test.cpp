// Named pipes as the panel-text viewer serves one and the driver writes to
// it: one instance, overlapped connects, message reads, disconnects.
#include <gtest/gtest.h>

#include <string>

#include "lumora/process_start.h"
#include "windows.h"

namespace {

// The fixture's server, the clients and the child process share this one name, so two of these
// tests cannot run side by side: the second server would be refused.
constexpr const char* kName = "\\\\.\\pipe\\KQQLPanelEcho";

// Unlimited instances are allowed, yet FILE_FLAG_FIRST_PIPE_INSTANCE makes creation fail while the
// name is in use. The message read mode makes each read stop at a message's end; the message type
// alone would not.
HANDLE CreateServer(const char* name = kName) {
  return CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                          PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0, 512, 0,
                          nullptr);
}

// Does not wait for a free instance: a busy or missing pipe fails at once, and the tests read the
// reason from GetLastError.
HANDLE OpenClient(const char* name = kName) {
  return CreateFileA(name, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// One WriteFile makes one message. The length comes from the string, so embedded NULs are sent and
// "" becomes a message of zero bytes.
bool Send(HANDLE client, const std::string& message) {
  DWORD written = 0;
  return WriteFile(client, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) &&
         written == message.size();
}

class Pipes : public ::testing::Test {
 protected:
  void SetUp() override {
    server = CreateServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // Manual reset: a finished wait leaves the event signalled, and starting the next overlapped
    // operation with it clears it.
    event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ov.hEvent = event;
  }
  // Closing the server frees the name, which the next test's SetUp needs to create a first
  // instance again.
  void TearDown() override {
    CloseHandle(server);
    CloseHandle(event);
  }
  // ConnectNamedPipe's outcome: 0 when connected now, else its error.
  DWORD Connect() { return ConnectNamedPipe(server, &ov) ? 0 : GetLastError(); }
  // One read of up to `size` bytes; the error (0 for success) and the text.
  std::pair<DWORD, std::string> ReadMessage(DWORD size = 512) {
    std::string buf(size, '\0');
    DWORD got = 0;
    DWORD error = ReadFile(server, buf.data(), size, &got, nullptr) ? 0 : GetLastError();
    // With ERROR_MORE_DATA, got still counts the bytes delivered, so the part that fitted is
    // returned beside the error.
    buf.resize(got);
    return {error, buf};
  }
  HANDLE server = nullptr;
  HANDLE event = nullptr;
  // Connects and overlapped reads share this structure and its event, so one must finish before
  // the next starts.
  OVERLAPPED ov{};
};

TEST_F(Pipes, OnlyOneFirstInstanceAndOneClient) {
  EXPECT_EQ(CreateServer(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Pipe names ignore case, so the lower-case spelling meets the same first instance.
  EXPECT_EQ(CreateServer("\\\\.\\pipe\\kqqlpanelecho"), INVALID_HANDLE_VALUE);

  HANDLE first = OpenClient();
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // The first client holds the sole instance, even though the server has not called Connect.
  EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  CloseHandle(first);
  EXPECT_EQ(OpenClient("\\\\.\\pipe\\NoSuchPipe"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Pipes, ConnectWaitsThenSignalsItsEvent) {
  EXPECT_EQ(Connect(), ERROR_IO_PENDING);
  DWORD n = 0;
  // FALSE asks without waiting, so a pending connect reports ERROR_IO_INCOMPLETE instead of
  // blocking.
  EXPECT_FALSE(GetOverlappedResult(server, &ov, &n, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  HANDLE client = OpenClient();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  ASSERT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(server, &ov, &n, FALSE));
  // Connected: asking again says so.
  EXPECT_EQ(Connect(), ERROR_PIPE_CONNECTED);
  CloseHandle(client);
}

TEST_F(Pipes, ClientFirstIsConnectedAndOneThatWentGivesNoData) {
  HANDLE client = OpenClient();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  // This result means that no overlapped operation was started, so the event must not be waited on
  // here.
  EXPECT_EQ(Connect(), ERROR_PIPE_CONNECTED);
  CloseHandle(client);
  EXPECT_EQ(Connect(), ERROR_NO_DATA);
  // Still unusable for new clients until it is disconnected and listening.
  EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  ASSERT_TRUE(DisconnectNamedPipe(server));
  // Disconnecting drops the old client but does not make the instance listen. The pending Connect
  // below does, and then the open succeeds.
  EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  EXPECT_EQ(Connect(), ERROR_IO_PENDING);
  client = OpenClient();
  EXPECT_NE(client, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  CloseHandle(client);
}

TEST_F(Pipes, MessagesArriveApartAndLongOnesInParts) {
  HANDLE client = OpenClient();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  // The explicit length 6 covers five letters and the NUL; without it the string would end before
  // the NUL.
  ASSERT_TRUE(Send(client, std::string("READY\0", 6)));
  ASSERT_TRUE(Send(client, "SCAN"));
  ASSERT_TRUE(Send(client, ""));
  ASSERT_TRUE(Send(client, std::string(600, 'x')));
  EXPECT_EQ(ReadMessage(), (std::pair<DWORD, std::string>{0, std::string("READY\0", 6)}));
  EXPECT_EQ(ReadMessage(), (std::pair<DWORD, std::string>{0, "SCAN"}));
  // An empty message is a successful read of zero bytes, unlike the ERROR_BROKEN_PIPE that follows
  // a closed client.
  EXPECT_EQ(ReadMessage(), (std::pair<DWORD, std::string>{0, ""}));
  // The 600-byte message exceeds the 512-byte buffer: this read takes 512 and the next takes the
  // remaining 88.
  EXPECT_EQ(ReadMessage(), (std::pair<DWORD, std::string>{ERROR_MORE_DATA, std::string(512, 'x')}));
  EXPECT_EQ(ReadMessage(), (std::pair<DWORD, std::string>{0, std::string(88, 'x')}));
  // What the client wrote before closing is still read; then the pipe is broken.
  ASSERT_TRUE(Send(client, "last"));
  CloseHandle(client);
  EXPECT_EQ(ReadMessage(), (std::pair<DWORD, std::string>{0, "last"}));
  EXPECT_EQ(ReadMessage().first, ERROR_BROKEN_PIPE);
  EXPECT_TRUE(FlushFileBuffers(server));
  EXPECT_TRUE(DisconnectNamedPipe(server));
  EXPECT_EQ(ReadMessage().first, ERROR_PIPE_NOT_CONNECTED);
}

TEST_F(Pipes, OverlappedReadCompletesWhenTheMessageComes) {
  HANDLE client = OpenClient();
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  char buf[512];
  DWORD n = 0;
  ASSERT_FALSE(ReadFile(server, buf, sizeof buf, &n, &ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_FALSE(GetOverlappedResult(server, &ov, &n, FALSE));
  ASSERT_TRUE(Send(client, "07"));
  ASSERT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  // The read's length arrives in n here, not from the ReadFile call that returned while the read
  // was pending.
  ASSERT_TRUE(GetOverlappedResult(server, &ov, &n, FALSE));
  EXPECT_EQ(std::string(buf, n), "07");
  // A disconnect ends a read that waits.
  ASSERT_FALSE(ReadFile(server, buf, sizeof buf, &n, &ov));
  ASSERT_TRUE(DisconnectNamedPipe(server));
  // TRUE waits until the cancelled read has ended, so nothing still uses buf and ov afterwards.
  EXPECT_FALSE(GetOverlappedResult(server, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
  // The client's end is gone with the connection.
  EXPECT_FALSE(Send(client, "late"));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  CloseHandle(client);
}

TEST_F(Pipes, ClientInAnotherProcess) {
  constexpr const char* kChild = "C:\\Program Files\\Lumora Test\\pipechild.exe";
  lumora::InstallProgram(kChild, PIPE_CHILD_BINARY);
  // An environment block is a run of NUL-ended strings closed by one more NUL. The NULs are
  // appended as characters because a literal would be cut at its first one.
  std::string env = std::string("PIPECHILD_NAME=") + kName + '\0' + "PIPECHILD_TEXT=READY" + '\0' + '\0';
  // The path contains spaces; without quotes the program name could be taken to end at the first
  // one.
  std::string line = std::string("\"") + kChild + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, env.data(), nullptr, &si, &pi));
  // The child must have exited before Connect below, which expects a client that has already gone.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // It came and went before the connect; its message is still there.
  EXPECT_EQ(Connect(), ERROR_NO_DATA);
  EXPECT_EQ(ReadMessage(), (std::pair<DWORD, std::string>{0, std::string("READY\0", 6)}));
}

}  // namespace
