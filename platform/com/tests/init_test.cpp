#include <gtest/gtest.h>

#include <thread>

#include "win/com.h"

namespace {

TEST(CoInitialize, CountsPerThreadAndAnswersSFalseWhenAlreadyInitialised) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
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
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(CoInitialize, AnInjectedFailureInitialisesNothing) {
  lumora::FailNextCoInitialize(E_OUTOFMEMORY);
  EXPECT_EQ(OleInitialize(nullptr), E_OUTOFMEMORY);
  EXPECT_EQ(lumora::CoInitializeCount(), 0);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

}  // namespace
