// Sessions and the scanner lock, within a process and across processes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "NuvaroError.h"
#include "ScannerLock.h"
#include "lumora/clock.h"
#include "scanner_fixture.h"
#include "win/version.h"

namespace scanlibtest {
namespace {

using Sessions = ScannerTest;

TEST_F(Sessions, OpensOfOneNameShareTheRecordUntilTheLastClose) {
  IScanner* pOther = NewScanner();
  const DWORD h1 = OpenModelSession(m_pScanner);
  const DWORD h2 = OpenModelSession(pOther);
  // Two separate objects get the same handle, so the record belongs to the process and not to the
  // object that opened it.
  EXPECT_EQ(h1, h2);
  DWORD err = 99;
  EXPECT_EQ(m_pScanner->CloseScannerSession(h1, &err), S_OK);
  // This lock is not unlocked anywhere in the test, which leaves it to the last close to give it
  // back.
  EXPECT_EQ(pOther->LockScanner(h1, T_LOCK_PROCESS, 0, &err), S_OK);  // still open
  EXPECT_EQ(pOther->CloseScannerSession(h1, &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(m_pScanner->CloseScannerSession(h1, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_SESSION);
  // A new record gets a new id, never 0 and never the old one.
  const DWORD h3 = OpenModelSession(m_pScanner);
  EXPECT_NE(h3, h1);
  // The last close gave the lock back: another process could take it now.
  HANDLE hSem = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Global\\5130");
  ASSERT_NE(hSem, nullptr);
  // A wait of zero succeeds only if the count is available at once. The count is then returned so
  // that later tests find the semaphore free.
  EXPECT_EQ(WaitForSingleObject(hSem, 0), WAIT_OBJECT_0);
  ReleaseSemaphore(hSem, 1, nullptr);
  CloseHandle(hSem);
  pOther->Release();
}

TEST_F(Sessions, NullPointersAndUnknownHandles) {
  DWORD h = 5, err = 99;
  EXPECT_EQ(m_pScanner->OpenScannerSession(nullptr, 0, &h, &err), E_POINTER);
  EXPECT_EQ(m_pScanner->OpenScannerSession(u"", 0, nullptr, &err), E_POINTER);
  EXPECT_EQ(m_pScanner->OpenScannerSession(u"", 0, &h, nullptr), E_POINTER);
  // The pointer checks come before any result is written: err still holds its preset 99 although
  // two of the calls were given its address.
  EXPECT_EQ(err, 99u);
  EXPECT_EQ(m_pScanner->LockScanner(12345, T_LOCK_PROCESS, 0, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_SESSION);
  EXPECT_EQ(m_pScanner->StartScan(0, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_SESSION);
  EXPECT_EQ(m_pScanner->StartScan(0, nullptr), E_POINTER);
}

TEST_F(Sessions, AFailedFirstOpenLeavesNoSessionAndAZeroHandle) {
  // The preset 77 shows that a failed open writes 0 to the handle instead of leaving it alone.
  DWORD h = 77, err = 0;
  EXPECT_EQ(m_pScanner->OpenScannerSession(u"\\\\.\\usbscan9", 0, &h, &err), E_FAIL);
  EXPECT_EQ(err, TERR_SCANNER_NOT_FOUND);
  EXPECT_EQ(h, 0u);
  // The failed open gave its thread lock back.
  HANDLE hSem = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "Global\\usbscan9");
  // A named semaphore exists only while some handle to it is open, so finding none also means that
  // nobody holds the lock.
  if (hSem) {
    EXPECT_EQ(WaitForSingleObject(hSem, 0), WAIT_OBJECT_0);
    CloseHandle(hSem);
  }
  // A name of 300 characters is refused as a bad parameter, before it could count as a device that
  // was not found.
  std::u16string longName(300, u'x');
  EXPECT_EQ(m_pScanner->OpenScannerSession(longName.c_str(), 0, &h, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
}

TEST_F(Sessions, LockTypesCountsAndRefusals) {
  const DWORD h = OpenModelSession(m_pScanner);
  DWORD err = 0;
  EXPECT_EQ(m_pScanner->LockScanner(h, 2, 0, &err), E_FAIL);
  EXPECT_EQ(err, TERR_SCANNER_LOCK_FAILED);
  // Opening a session leaves no lock behind for the caller, so an unlock without an earlier
  // LockScanner is refused.
  EXPECT_EQ(m_pScanner->UnlockScanner(h, &err), E_FAIL);
  EXPECT_EQ(err, TERR_SCANNER_NOT_LOCKED);

  // Locks are counted. Two are taken here, so the two unlocks at the end succeed and the third is
  // refused.
  EXPECT_EQ(m_pScanner->LockScanner(h, T_LOCK_PROCESS, 0, &err), S_OK);
  EXPECT_EQ(m_pScanner->LockScanner(h, T_LOCK_PROCESS, 0, &err), S_OK);
  EXPECT_EQ(m_pScanner->LockScanner(h, T_LOCK_THREAD, 0, &err), E_FAIL);  // type differs from the held one
  EXPECT_EQ(err, TERR_SCANNER_LOCK_FAILED);
  // A process lock admits every thread of the process.
  std::thread([&] {
    DWORD e = 99;
    SCANNER_CAPABILITIES caps;
    EXPECT_EQ(m_pScanner->GetScannerCapabilities(h, &caps, &e), S_OK);
    // Even an infinite wait returns at once, because the process already holds the lock. The
    // unlock that follows brings the count back to two.
    EXPECT_EQ(m_pScanner->LockScanner(h, T_LOCK_PROCESS, INFINITE, &e), S_OK);
    EXPECT_EQ(m_pScanner->UnlockScanner(h, &e), S_OK);
  }).join();
  EXPECT_EQ(m_pScanner->UnlockScanner(h, &err), S_OK);
  EXPECT_EQ(m_pScanner->UnlockScanner(h, &err), S_OK);
  EXPECT_EQ(m_pScanner->UnlockScanner(h, &err), E_FAIL);
  EXPECT_EQ(err, TERR_SCANNER_NOT_LOCKED);
}

TEST_F(Sessions, AThreadLockWaitsForItsOwnerAndTimesOut) {
  lumora::clock::UseTestClock();
  const DWORD h = OpenModelSession(m_pScanner);
  DWORD err = 0;
  ASSERT_EQ(m_pScanner->LockScanner(h, T_LOCK_THREAD, 0, &err), S_OK);
  // The second lock raises the count to two, so the waiter further down gets its turn only after
  // two unlocks.
  ASSERT_EQ(m_pScanner->LockScanner(h, T_LOCK_THREAD, 0, &err), S_OK);  // re-entrant on its thread
  std::thread([&] {
    DWORD e = 0;
    const DWORD start = GetTickCount();
    // The other thread is refused only after its full 100 ms have passed, and the failed attempt
    // must not change the owner's count.
    EXPECT_EQ(m_pScanner->LockScanner(h, T_LOCK_THREAD, 100, &e), E_FAIL);
    EXPECT_EQ(e, TERR_SCANNER_LOCK_FAILED);
    EXPECT_GE(GetTickCount() - start, 100u);
    SCANNER_CAPABILITIES caps;
    EXPECT_EQ(m_pScanner->GetScannerCapabilities(h, &caps, &e), E_FAIL);  // not this thread's lock
    EXPECT_EQ(e, TERR_SCANNER_NOT_LOCKED);
    EXPECT_EQ(m_pScanner->UnlockScanner(h, &e), E_FAIL);
    EXPECT_EQ(e, TERR_SCANNER_NOT_LOCKED);
  }).join();

  // The waiter gets the lock once the owner has released it completely.
  std::atomic<bool> bGot{false};
  std::thread waiter([&] {
    DWORD e = 0;
    // The waiter may start before or after the owner's unlocks; with an infinite wait both orders
    // end with the lock taken. It gives the lock back itself so that nothing stays held.
    bGot = m_pScanner->LockScanner(h, T_LOCK_THREAD, INFINITE, &e) == S_OK;
    m_pScanner->UnlockScanner(h, &e);
  });
  EXPECT_EQ(m_pScanner->UnlockScanner(h, &err), S_OK);
  EXPECT_EQ(m_pScanner->UnlockScanner(h, &err), S_OK);
  // The join must come before bGot is read, or the check could run while the thread is still
  // waiting.
  waiter.join();
  EXPECT_TRUE(bGot);
}

TEST_F(Sessions, TheLastCloseGivesBackAThreadLockOfAnotherThread) {
  const DWORD h = OpenModelSession(m_pScanner);
  DWORD err = 0;
  // The thread ends without unlocking, so its lock has an owner that can no longer release it.
  std::thread([&] {
    DWORD e = 0;
    EXPECT_EQ(m_pScanner->LockScanner(h, T_LOCK_THREAD, 0, &e), S_OK);
  }).join();
  EXPECT_EQ(m_pScanner->CloseScannerSession(h, &err), S_OK);
  const DWORD h2 = OpenModelSession(m_pScanner);
  // With a zero timeout and a different lock type, this succeeds only if the close really dropped
  // the dead thread's lock.
  EXPECT_EQ(m_pScanner->LockScanner(h2, T_LOCK_PROCESS, 0, &err), S_OK);
}

TEST(ScannerLockName, GlobalPrefixOnNtFromVersion5) {
  struct Case {
    DWORD platform, major;
    const char* device;
    const char* name;
  };
  // The name is what follows the last backslash: "\\.\ScanDev0" gives ScanDev0 and "a\b\c" gives
  // c, while a name without a backslash is used whole. The Global prefix needs both the NT
  // platform and a major version of at least 5.
  const Case cases[] = {{VER_PLATFORM_WIN32_NT, 6, "\\\\.\\ScanDev0", "Global\\ScanDev0"},
                        {VER_PLATFORM_WIN32_NT, 5, "plain", "Global\\plain"},
                        {VER_PLATFORM_WIN32_NT, 4, "\\\\.\\ScanDev0", "ScanDev0"},
                        {VER_PLATFORM_WIN32_WINDOWS, 4, "a\\b\\c", "c"}};
  for (const Case& c : cases) {
    lumora::MachineInfo m;
    m.platform = c.platform;
    m.major = c.major;
    // The machine has to be set before the lock is constructed, so that the name is built for this
    // case's system.
    lumora::SetMachine(m);
    CScannerLock lock(c.device);
    EXPECT_STREQ(lock.SemaphoreName(), c.name);
  }
}

// The lock holder in a process of its own.
class LockHolder {
 public:
  // Returns only after the child has reported "locked" through the pipe, so the lock is held
  // elsewhere once construction succeeds.
  LockHolder() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipe's write end becomes the child's standard output, where it prints its report.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char program[] = LOCK_HOLDER_PROGRAM;
    char* argv[] = {program, nullptr};
    EXPECT_EQ(posix_spawn(&m_pid, program, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its own write end. Otherwise the read below would block for ever if
    // the child died without writing, since the pipe would never reach its end.
    close(fds[1]);
    char buf[16] = {};
    EXPECT_GT(read(fds[0], buf, sizeof(buf) - 1), 0);
    EXPECT_STREQ(buf, "locked\n");
    close(fds[0]);
  }
  ~LockHolder() { Kill(); }
  void Kill() {
    // Makes a second call harmless, as when the destructor follows an explicit Kill. A process id
    // of 0 or below would also make kill signal a whole group of processes.
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    // Waiting reaps the child, so the process is gone when Kill returns and not merely signalled.
    waitpid(m_pid, nullptr, 0);
    m_pid = 0;
  }

 private:
  pid_t m_pid = 0;
};

TEST_F(Sessions, AnotherProcessWaitsForTheLockAndAKilledHolderReleasesIt) {
  // The first open takes the lock itself, so it comes before the holder.
  const DWORD h = OpenModelSession(m_pScanner);
  LockHolder holder;
  lumora::clock::UseTestClock();
  DWORD err = 0;
  IScanner* pLate = NewScanner();
  DWORD hLate = 0;
  // The last part of this device name is 5130, which gives the semaphore name that the empty
  // device name uses as well.
  EXPECT_EQ(pLate->OpenScannerSession(u"\\\\.\\other\\5130", 0, &hLate, &err), E_FAIL);  // same lock name
  EXPECT_EQ(err, TERR_SCANNER_LOCK_FAILED);
  pLate->Release();
  // An open session does not own the lock: h stays valid while another process holds it, but both
  // an immediate and a timed attempt fail.
  EXPECT_EQ(m_pScanner->LockScanner(h, T_LOCK_PROCESS, 0, &err), E_FAIL);
  EXPECT_EQ(m_pScanner->LockScanner(h, T_LOCK_PROCESS, 200, &err), E_FAIL);
  EXPECT_EQ(err, TERR_SCANNER_LOCK_FAILED);
  holder.Kill();
  // The holder was killed without any chance to unlock, so success here depends on the lock being
  // recovered from a dead process.
  EXPECT_EQ(m_pScanner->LockScanner(h, T_LOCK_PROCESS, 30000, &err), S_OK);
  EXPECT_EQ(m_pScanner->UnlockScanner(h, &err), S_OK);
}

}  // namespace
}  // namespace scanlibtest
