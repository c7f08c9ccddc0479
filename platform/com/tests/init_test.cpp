/*
 * Checks the per-thread counting of COM initialisation and what OleRun answers for an in-process
 * object. CoInitialize, CoInitializeEx and OleInitialize all raise one count, so each test has to
 * undo its own successful calls or the next test on this thread would start from a count above
 * zero.
 */
#include <gtest/gtest.h>

#include <thread>

#include "win/com.h"

namespace {

TEST(CoInitialize, CountsPerThreadAndAnswersSFalseWhenAlreadyInitialised) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  // The two S_FALSE answers count as well as the S_OK one, so three calls give 3 and need three
  // matching uninitialise calls.
  EXPECT_EQ(lumora::CoInitializeCount(), 3);

  // Another thread starts from nothing.
  std::thread([] {
    EXPECT_EQ(lumora::CoInitializeCount(), 0);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  }).join();

  OleUninitialize();
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // one too many is ignored
  EXPECT_EQ(lumora::CoInitializeCount(), 0);
  // S_OK rather than S_FALSE shows that the surplus call above left the count at zero and usable.
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(CoInitialize, AnInjectedFailureInitialisesNothing) {
  // The injected failure is used up by one call: OleInitialize gets it, and the CoInitialize that
  // follows succeeds.
  lumora::FailNextCoInitialize(E_OUTOFMEMORY);
  EXPECT_EQ(OleInitialize(nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(lumora::CoInitializeCount(), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

}  // namespace

TEST(OleRun, AnInProcessObjectIsRunningAlready) {
  struct Object final : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
  } object;
  EXPECT_EQ(OleRun(&object), S_OK);
  EXPECT_EQ(object.refs, 1u);  // no reference kept
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}
