// Removal through the hook on the lower device, also while a transfer or a
// retry is still outstanding.
#include <gmock/gmock.h>

#include <thread>

#include "filter_fixture.h"
#include "usbretry.h"

namespace {

using wdm::sim::UsbOutcome;

TEST_F(FilterTest, RemovalUndoesTheHookDetachesAndDeletes) {
  struct Case {
    bool hookInstalled;
  };
  for (Case c : {Case{true}, Case{false}}) {
    TearDown();
    SetUp();
    m_bAdded = m_bRemoved = false;
    ASSERT_EQ(m_driver->Load(kRegistryPath), STATUS_SUCCESS);
    if (!c.hookInstalled) wdm::sim::FailPoolAllocations(WDM_TAG);
    ASSERT_EQ(m_driver->AddDevice(Pdo()), STATUS_SUCCESS);
    m_bAdded = true;
    EXPECT_EQ(Pdo()->DriverObject != m_usb->Driver(), c.hookInstalled);
    EXPECT_EQ(Remove(), STATUS_SUCCESS);
    EXPECT_TRUE(m_usb->Removed());
    EXPECT_EQ(Pdo()->DriverObject, m_usb->Driver());
    EXPECT_EQ(Pdo()->AttachedDevice, nullptr);
    EXPECT_EQ(m_driver->Object()->DeviceObject, nullptr);
    EXPECT_EQ(wdm::sim::LiveThreads(), 0u);
  }
}

// The remove request waits for the worker's retry, which completes the
// client; only then does the lower driver see the removal.
TEST_F(FilterTest, RemovalDuringARetryWaitsForIt) {
  struct Case {
    const char* held;
    bool holdReset;
  };
  for (Case c : {Case{"reset", true}, Case{"resubmission", false}}) {
    SCOPED_TRACE(c.held);
    TearDown();
    SetUp();
    m_bAdded = m_bRemoved = false;
    Start();
    const UsbOutcome pendingSuccess{USBD_STATUS_SUCCESS, 0, STATUS_SUCCESS, true};
    m_usb->ScriptTransfers({{USBD_STATUS_DEV_NOT_RESPONDING, 4096, STATUS_UNSUCCESSFUL, false}});
    if (c.holdReset)
      m_usb->ScriptResets({pendingSuccess});
    else
      m_usb->ScriptTransfers({pendingSuccess});
    auto t = Send(65536);
    m_usb->WaitForPending(1);
    NTSTATUS removed = STATUS_PENDING;
    std::thread remover([&] { removed = Remove(); });
    wdm::sim::WaitForThreadWaiters(1);  // the hook waits for the worker
    EXPECT_FALSE(m_usb->Removed());
    EXPECT_FALSE(t->request->Completed());
    m_usb->CompletePending();
    remover.join();
    EXPECT_EQ(removed, STATUS_SUCCESS);
    EXPECT_TRUE(m_usb->Removed());
    IO_STATUS_BLOCK result = t->request->Wait();
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    EXPECT_EQ(result.Information, 65536u);
    EXPECT_TRUE(BufferHoldsStream(65536));
  }
}

// A transfer still in the lower driver holds the remove lock: deletion waits,
// and its failure then is not retried by the stopped worker.
TEST_F(FilterTest, RemovalWaitsForATransferStillInTheLowerDriver) {
  Start();
  m_usb->ScriptTransfers({{USBD_STATUS_DEV_NOT_RESPONDING, 100, STATUS_UNSUCCESSFUL, true}});
  auto t = Send(4096);
  m_usb->WaitForPending(1);
  std::thread remover([&] { Remove(); });
  while (!m_usb->Removed()) std::this_thread::yield();
  EXPECT_NE(m_driver->Object()->DeviceObject, nullptr);  // not deleted under the transfer
  m_usb->CompletePending();
  remover.join();
  IO_STATUS_BLOCK result = t->request->Wait();
  EXPECT_EQ(result.Status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(t->urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 100u);
  EXPECT_EQ(m_driver->Object()->DeviceObject, nullptr);
  EXPECT_TRUE(m_usb->Records(URB_FUNCTION_SYNC_RESET_PIPE).empty());
}

}  // namespace
