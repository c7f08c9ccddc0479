// Retries of failed bulk and interrupt transfers.
#include <gmock/gmock.h>

#include "filter_fixture.h"
#include "usbretry.h"

namespace {

using testing::ElementsAreArray;
using testing::IsEmpty;
using wdm::sim::UsbOutcome;
using wdm::sim::UsbRecord;

constexpr ULONG k64K = 65536;

// An outcome that moves `after` bytes and then fails; with pend it is held back until
// CompletePending.
UsbOutcome Fail(USBD_STATUS status, ULONG after, bool pend = false) { return {status, after, STATUS_UNSUCCESSFUL, pend}; }

std::vector<ULONG> Lengths(const std::vector<UsbRecord>& records) {
  std::vector<ULONG> out;
  for (const UsbRecord& r : records) out.push_back(r.length);
  return out;
}

// Each case fails at 4096 of 65536 bytes and must leave three records: the client's transfer, a
// pipe reset, and a transfer of the missing 61440 bytes.
TEST_F(FilterTest, MissingPartIsFetchedIntoTheSameBufferAfterAPipeReset) {
  struct Case {
    USBD_STATUS status;
    bool viaMdl;
    bool lowerPends;  // the failure arrives later, at DISPATCH_LEVEL
  };
  Start();
  for (Case c : {Case{USBD_STATUS_DEV_NOT_RESPONDING, false, false}, Case{USBD_STATUS_DATA_TOGGLE_MISMATCH, true, false},
                 Case{USBD_STATUS_DEV_NOT_RESPONDING, true, true}}) {
    SCOPED_TRACE(c.viaMdl ? "mdl" : "buffer");
    size_t before = m_usb->Records().size();
    // The stream runs on from case to case, so the data is compared from this position and not
    // from byte 0.
    ULONGLONG stream = m_usb->StreamPosition();
    m_usb->ScriptTransfers({Fail(c.status, 4096, c.lowerPends)});
    auto t = Send(k64K, c.viaMdl);
    // InternalControlDispatch answers pending even when the lower driver failed the transfer at
    // once.
    EXPECT_EQ(t->request->Returned(), STATUS_PENDING);
    if (c.lowerPends) m_usb->CompletePending();
    IO_STATUS_BLOCK result = t->request->Wait();
    EXPECT_EQ(result.Status, STATUS_SUCCESS);
    EXPECT_EQ(result.Information, k64K);
    const auto& urb = t->urb.UrbBulkOrInterruptTransfer;
    EXPECT_EQ(urb.TransferBufferLength, k64K);
    EXPECT_EQ(urb.Hdr.Status, USBD_STATUS_SUCCESS);
    // The resubmission ran with a moved buffer or a partial MDL; the client must find its own
    // pointers again.
    EXPECT_EQ(urb.TransferBuffer, c.viaMdl ? nullptr : m_buffer.data());
    EXPECT_EQ(urb.TransferBufferMDL, m_pMdl);

    auto records = m_usb->Records();
    ASSERT_EQ(records.size(), before + 3);
    const UsbRecord& reset = records[before + 1];
    EXPECT_EQ(reset.function, URB_FUNCTION_SYNC_RESET_PIPE);
    EXPECT_EQ(reset.urbLength, 40);
    EXPECT_EQ(reset.pipe, kPipe);
    const UsbRecord& rest = records[before + 2];
    EXPECT_EQ(rest.function, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    EXPECT_EQ(rest.length, 61440u);
    // With an MDL, too, the rest starts 4096 bytes into the same memory.
    EXPECT_EQ(rest.buffer, m_buffer.data() + 4096);
    EXPECT_EQ(rest.viaMdl, c.viaMdl);
    // 4096 plus 61440 bytes were taken from the stream, so nothing was skipped or fetched twice.
    EXPECT_EQ(m_usb->StreamPosition(), stream + k64K);
    for (ULONG i = 0; i < k64K; ++i)
      ASSERT_EQ(m_buffer[i], wdm::sim::LowerUsbStack::StreamByte(stream + i)) << "byte " << i;
  }
}

TEST_F(FilterTest, OtherFailuresReachTheClientUnchanged) {
  Start();
  // The IRP status is the same failure as in the retried cases; the URB status alone decides
  // whether the worker gets the transfer.
  for (USBD_STATUS status : {USBD_STATUS_STALL_PID, USBD_STATUS_CRC, USBD_STATUS_INVALID_PARAMETER}) {
    m_usb->ScriptTransfers({Fail(status, 100)});
    auto t = Send(4096);
    IO_STATUS_BLOCK result = t->request->Wait();
    EXPECT_EQ(result.Status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(t->urb.UrbHeader.Status, status);
    EXPECT_EQ(t->urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 100u);
  }
  EXPECT_THAT(m_usb->Records(URB_FUNCTION_SYNC_RESET_PIPE), IsEmpty());
}

// How the rounds go: what the resets and resubmissions answer, and what the
// client gets in the end.
TEST_F(FilterTest, RoundsUntilSuccessOrFiftyFailures) {
  struct Case {
    const char* name;
    ULONG failAfter;
    std::vector<UsbOutcome> resubmissions;
    std::vector<UsbOutcome> resets;
    size_t expectedResets;
    std::vector<ULONG> expectedResubmitted;
    NTSTATUS expectedStatus;
    ULONG expectedLength;
  };
  // Fifty has to agree with RETRY_ROUNDS.
  const std::vector<UsbOutcome> fiftyFailures(50, Fail(USBD_STATUS_DEV_NOT_RESPONDING, 0));
  const std::vector<UsbOutcome> fiftyResetFailures(50, Fail(USBD_STATUS_STALL_PID, 0));
  // In the first case 4096 and then 1000 bytes arrive, so the second round asks for 65536 - 5096 =
  // 60440. A failed reset skips the resubmission, so two resets go with one transfer. When nothing
  // is missing the loop ends after its first reset without a resubmission, and the client keeps
  // the original failure although all its bytes arrived.
  const Case cases[] = {
      {"partial progress carries on", 4096, {Fail(USBD_STATUS_DATA_TOGGLE_MISMATCH, 1000)}, {}, 2,
       {61440, 60440}, STATUS_SUCCESS, k64K},
      {"a failed reset uses up a round", 4096, {}, {Fail(USBD_STATUS_STALL_PID, 0)}, 2, {61440}, STATUS_SUCCESS,
       k64K},
      {"fifty failed resubmissions", 4096, fiftyFailures, {}, 50, std::vector<ULONG>(50, 61440),
       STATUS_UNSUCCESSFUL, 0},
      {"fifty failed resets", 4096, {}, fiftyResetFailures, 50, {}, STATUS_UNSUCCESSFUL, 0},
      {"nothing missing", k64K, {}, {}, 1, {}, STATUS_UNSUCCESSFUL, k64K},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto resetsBefore = m_usb->Records(URB_FUNCTION_SYNC_RESET_PIPE).size();
    auto transfersBefore = m_usb->Records(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER).size();
    // The client's transfer and its resubmissions draw on one script, so the first failure must
    // come first; resets have a script of their own.
    std::vector<UsbOutcome> transfers{Fail(USBD_STATUS_DEV_NOT_RESPONDING, c.failAfter)};
    transfers.insert(transfers.end(), c.resubmissions.begin(), c.resubmissions.end());
    m_usb->ScriptTransfers(transfers);
    m_usb->ScriptResets(c.resets);
    auto t = Send(k64K);
    IO_STATUS_BLOCK result = t->request->Wait();
    EXPECT_EQ(result.Status, c.expectedStatus);
    // A client that is failed gets the failure that started the retry, as it was.
    EXPECT_EQ(result.Information, c.expectedStatus == STATUS_SUCCESS ? k64K : 0u);
    // The client's URB is written only after a resubmission succeeds; until then it holds the byte
    // count of the first attempt.
    EXPECT_EQ(t->urb.UrbBulkOrInterruptTransfer.TransferBufferLength,
              c.expectedStatus == STATUS_SUCCESS ? k64K : c.failAfter);
    EXPECT_EQ(m_usb->Records(URB_FUNCTION_SYNC_RESET_PIPE).size() - resetsBefore, c.expectedResets);
    auto transfersNow = m_usb->Records(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    // The one added skips the client's own transfer.
    std::vector<UsbRecord> resubmitted(transfersNow.begin() + static_cast<long>(transfersBefore) + 1,
                                       transfersNow.end());
    EXPECT_THAT(Lengths(resubmitted), ElementsAreArray(c.expectedResubmitted));
    EXPECT_EQ(t->urb.UrbHeader.Status, c.expectedStatus == STATUS_SUCCESS ? USBD_STATUS_SUCCESS : USBD_STATUS_DEV_NOT_RESPONDING);
  }
}

TEST_F(FilterTest, AbortPipeResetsOnWdm110) {
  struct Case {
    UCHAR wdmMinor;
    USHORT resetFunction;
  };
  // Only 1.10 itself takes the abort; an older and a newer version both use the reset.
  for (Case c : {Case{0x10, URB_FUNCTION_ABORT_PIPE}, Case{0x05, URB_FUNCTION_SYNC_RESET_PIPE},
                 Case{0x20, URB_FUNCTION_SYNC_RESET_PIPE}}) {
    // The version is read once, in DriverEntry, so each case needs a newly loaded driver. The
    // fixture's flags are cleared by hand because SetUp leaves them alone.
    TearDown();
    SetUp();
    m_bAdded = m_bRemoved = false;
    Start(c.wdmMinor);
    m_usb->ScriptTransfers({Fail(USBD_STATUS_DEV_NOT_RESPONDING, 512)});
    auto t = Send(1024);
    EXPECT_EQ(t->request->Wait().Status, STATUS_SUCCESS);
    auto resets = m_usb->Records(c.resetFunction);
    ASSERT_EQ(resets.size(), 1u) << int(c.wdmMinor);
    EXPECT_EQ(resets[0].urbLength, 40);
  }
}

TEST_F(FilterTest, SecondFailureWhileARetryRunsFailsAtOnce) {
  Start();
  // Taken in the order of arrival: 100 bytes for the first transfer, 7 for the second.
  m_usb->ScriptTransfers({Fail(USBD_STATUS_DEV_NOT_RESPONDING, 100), Fail(USBD_STATUS_DEV_NOT_RESPONDING, 7)});
  // A reset that stays pending keeps the worker inside the first retry, with busy set.
  m_usb->ScriptResets({{USBD_STATUS_SUCCESS, 0, STATUS_SUCCESS, true}});
  auto first = Send(4096);
  m_usb->WaitForPending(1);  // the worker waits on its reset
  // The second transfer needs its own buffer, since Send would reassign the one the first retry
  // still has to fill.
  std::vector<UCHAR> other(64);
  URB urb;
  UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), kPipe, other.data(), nullptr,
                                         64, USBD_TRANSFER_DIRECTION_IN, nullptr);
  wdm::sim::UrbRequest second(Pdo(), &urb);
  // With busy taken, the completion routine lets the failure through on the sending thread, so no
  // wait is needed.
  ASSERT_TRUE(second.Completed());
  EXPECT_EQ(second.Wait().Status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 7u);
  EXPECT_FALSE(first->request->Completed());
  m_usb->CompletePending();
  EXPECT_EQ(first->request->Wait().Status, STATUS_SUCCESS);
}

// An MDL is followed by an entry for each page it covers. With 4096-byte pages the rest here is
// 1048576 - 4096 bytes, or 255 pages, and touches 256 if the buffer does not start on a page
// boundary.
TEST_F(FilterTest, LargeRestGetsAPartialMdlSizedForItsPages) {
  constexpr ULONG kLength = 1 << 20;
  struct Case {
    int failedPartialAllocations;
    size_t expectedResets;
  };
  Start();
  // A failed allocation of the partial MDL costs a round after its reset was sent, so the second
  // case sees two resets but still one resubmission.
  for (Case c : {Case{0, 1}, Case{1, 2}}) {
    m_usb->ScriptTransfers({Fail(USBD_STATUS_DEV_NOT_RESPONDING, 4096)});
    auto resetsBefore = m_usb->Records(URB_FUNCTION_SYNC_RESET_PIPE).size();
    auto transfersBefore = m_usb->Records(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER).size();
    // The first RETRY_TAG block is the transfer's context; the partial MDLs follow.
    if (c.failedPartialAllocations) wdm::sim::FailPoolAllocations(RETRY_TAG, 1, c.failedPartialAllocations);
    ULONGLONG stream = m_usb->StreamPosition();
    auto t = Send(kLength, true);
    EXPECT_EQ(t->request->Wait().Information, kLength);
    EXPECT_EQ(m_usb->Records(URB_FUNCTION_SYNC_RESET_PIPE).size() - resetsBefore, c.expectedResets);
    auto transfers = m_usb->Records(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
    ASSERT_EQ(transfers.size(), transfersBefore + 2);  // never resubmitted over the MDL's start
    const UsbRecord& rest = transfers.back();
    EXPECT_EQ(rest.buffer, m_buffer.data() + 4096);
    EXPECT_EQ(rest.mdlByteCount, kLength - 4096);
    EXPECT_EQ(rest.mdlPageRoom, ADDRESS_AND_SIZE_TO_SPAN_PAGES(m_buffer.data() + 4096, kLength - 4096));
    for (ULONG i = 0; i < kLength; ++i) ASSERT_EQ(m_buffer[i], wdm::sim::LowerUsbStack::StreamByte(stream + i));
  }
  EXPECT_THAT(wdm::sim::Faults(), IsEmpty());
}

TEST_F(FilterTest, TransferWithoutPoolForItsContextFails) {
  Start();
  wdm::sim::FailPoolAllocations(RETRY_TAG);
  auto t = Send(512);
  // The context is allocated before the IRP is marked pending or sent down, so the client gets the
  // error directly and the lower driver sees nothing.
  EXPECT_EQ(t->request->Returned(), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(t->request->Wait().Status, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_THAT(m_usb->Records(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER), IsEmpty());
}

}  // namespace
