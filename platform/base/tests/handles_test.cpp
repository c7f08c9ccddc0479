/*
 * Checks that several handles to one object live and close independently, and that the last error
 * belongs to its thread. The Probe object counts close notifications through a pointer to the
 * test's own counter.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lumora/handles.h"
#include "win/errors.h"

namespace {
struct Probe : lumora::KernelObject {
  int* closes;
  explicit Probe(int* c) : closes(c) {}
  void OnHandleClosed() override { ++*closes; }
};
}  // namespace

TEST(HandleTable, HandlesAreDistinctValidAndDieOnClose) {
  int closes = 0;
  auto obj = std::make_shared<Probe>(&closes);
  HANDLE a = lumora::InsertHandle(obj);
  HANDLE b = lumora::InsertHandle(obj);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, INVALID_HANDLE_VALUE);
  EXPECT_NE(a, b);
  EXPECT_EQ(lumora::LookupHandleAs<Probe>(a), obj);
  EXPECT_TRUE(lumora::RemoveHandle(a));
  EXPECT_EQ(lumora::LookupHandle(a), nullptr);
  EXPECT_FALSE(lumora::RemoveHandle(a));
  EXPECT_EQ(lumora::LookupHandle(b), obj);
  EXPECT_TRUE(lumora::RemoveHandle(b));
  // The object is still held by obj here, so the count shows one notification per removed handle,
  // not destruction; the failed second removal of a added none.
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(lumora::LookupHandle(nullptr), nullptr);
  EXPECT_EQ(lumora::LookupHandle(INVALID_HANDLE_VALUE), nullptr);
}

TEST(LastError, IsPerThreadAndHresultsMapWin32Codes) {
  SetLastError(ERROR_MORE_DATA);
  std::thread([] { EXPECT_EQ(GetLastError(), ERROR_SUCCESS); }).join();
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  // The Win32 code fills the low 16 bits under 0x80070000: 183 is 0xB7. Zero is the exception and
  // stays S_OK.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), static_cast<HRESULT>(0x800700B7));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS), static_cast<HRESULT>(0x80070103));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION), static_cast<HRESULT>(0x80070021));
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
}
