/*
 * Exercises the process-wide table that lends interface pointers between threads by cookie. The
 * fixture starts COM, fetches the table and makes a memory stream to register; the tests then
 * register, fetch and revoke it. The stream's reference count is the evidence throughout, since
 * TearDown expects its last release to return 0.
 */
#include <gtest/gtest.h>

#include <thread>

#include "win/objidl.h"

namespace {

class GlobalInterfaceTable : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                               reinterpret_cast<void**>(&m_pGit)),
              S_OK);
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &m_pStream), S_OK);
  }
  void TearDown() override {
    EXPECT_EQ(m_pStream->Release(), 0u);  // every reference the table took is given back
    m_pGit->Release();
    CoUninitialize();
  }
  IGlobalInterfaceTable* m_pGit = nullptr;
  IStream* m_pStream = nullptr;
};

TEST_F(GlobalInterfaceTable, HandsTheRegisteredInterfaceToAnyThreadWithAReference) {
  DWORD cookie = 0;
  ASSERT_EQ(m_pGit->RegisterInterfaceInGlobal(m_pStream, IID_IStream, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);

  IStream* got = nullptr;
  // This thread never initialises COM itself and relies on the fixture's call. Joining at once
  // keeps the captured locals alive and lets got be read afterwards without a lock.
  std::thread([&] {
    IGlobalInterfaceTable* git = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL, IID_IGlobalInterfaceTable,
                               reinterpret_cast<void**>(&git)),
              S_OK);
    EXPECT_EQ(git, m_pGit);  // one table per process
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IStream, reinterpret_cast<void**>(&got)), S_OK);
    git->Release();
  }).join();
  EXPECT_EQ(got, m_pStream);
  got->Write("x", 1, nullptr);
  got->Release();

  ISequentialStream* seq = nullptr;
  // The interface asked for may differ from the registered one, as long as the object answers a
  // query for it.
  ASSERT_EQ(m_pGit->GetInterfaceFromGlobal(cookie, IID_ISequentialStream, reinterpret_cast<void**>(&seq)), S_OK);
  seq->Release();

  EXPECT_EQ(m_pGit->RevokeInterfaceFromGlobal(cookie), S_OK);
  void* p = &p;
  // Revoking ends the cookie's life: fetching with it and revoking it again are both invalid
  // arguments.
  EXPECT_EQ(m_pGit->GetInterfaceFromGlobal(cookie, IID_IStream, &p), E_INVALIDARG);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(m_pGit->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
}

TEST_F(GlobalInterfaceTable, RefusesWhatItCannotKeep) {
  // Starts non-zero so the check below shows that a failed registration clears the cookie.
  DWORD cookie = 7;
  EXPECT_EQ(m_pGit->RegisterInterfaceInGlobal(m_pStream, IID_IGlobalInterfaceTable, &cookie), E_NOINTERFACE);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(m_pGit->RegisterInterfaceInGlobal(nullptr, IID_IStream, &cookie), E_INVALIDARG);
  void* p = &p;
  // The stream serves merely as some outer object here; the shared table refuses to be part of any
  // aggregate.
  EXPECT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, m_pStream, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
