// Partial MDLs, and the lower stack moving bytes through MDLs and buffers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "wdm/lower_usb.h"
#include "wdm/pnp.h"
#include "wdm/sim.h"

namespace {

using testing::IsEmpty;

// A partial MDL block of room pages, set up like a driver does.
PMDL PartialBlock(ULONG room) {
  // The page entries follow the MDL header in the same block, so room alone decides how many pages
  // the block can describe.
  SIZE_T size = sizeof(MDL) + room * sizeof(PFN_NUMBER);
  auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPool, size, wdm::sim::PoolTag("Test")));
  RtlZeroMemory(mdl, size);
  // IoAllocateMdl would fill this in. Here the block comes from raw pool, so the header has to be
  // told its own size including the page entries.
  mdl->Size = static_cast<CSHORT>(size);
  return mdl;
}

TEST(Mdl, PartialMdlIsCheckedAgainstSourceRangeAndTargetRoom) {
  struct Case {
    ULONG offset, length;
    int roomOverSpan;  // page entries beyond (or short of) the pages spanned
    bool fault;
  };
  std::vector<UCHAR> buffer(64 * PAGE_SIZE + 100);
  const auto size = static_cast<ULONG>(buffer.size());
  // The third case is the second with one page entry too few. The last two overrun the source, one
  // by ending a byte past it and one by starting at its end. They get two spare entries so that
  // lack of room cannot be the cause of their fault.
  for (Case c : {Case{100, 5000, 0, false}, Case{4096, 40 * PAGE_SIZE, 0, false}, Case{4096, 40 * PAGE_SIZE, -1, true},
                 Case{0, size + 1, 2, true}, Case{size, 1, 2, true}}) {
    wdm::sim::Reset();
    PMDL source = IoAllocateMdl(buffer.data(), size, FALSE, FALSE, nullptr);
    // The span depends on where the vector's storage falls within a page. With 4096-byte pages,
    // 5000 bytes touch two pages from page offset 0 but three from page offset 4000.
    ULONG span = ADDRESS_AND_SIZE_TO_SPAN_PAGES(buffer.data() + c.offset, c.length);
    PMDL partial = PartialBlock(span + c.roomOverSpan);
    IoBuildPartialMdl(source, partial, buffer.data() + c.offset, c.length);
    EXPECT_EQ(!wdm::sim::Faults().empty(), c.fault) << c.offset << "+" << c.length;
    if (!c.fault) {
      EXPECT_EQ(MmGetMdlVirtualAddress(partial), buffer.data() + c.offset);
      EXPECT_EQ(MmGetMdlByteCount(partial), c.length);
      // The simulation has no separate physical memory, so the expected page number is just the
      // virtual address shifted down.
      EXPECT_EQ(MmGetMdlPfnArray(partial)[0], reinterpret_cast<ULONG_PTR>(buffer.data() + c.offset) >> PAGE_SHIFT);
    }
    ExFreePool(partial);
    IoFreeMdl(source);
  }
  // Leftovers starts with the recorded faults, and the last case faults on purpose, so they are
  // cleared before looking for leaks.
  wdm::sim::Reset();
  EXPECT_THAT(wdm::sim::Leftovers(), IsEmpty());
}

TEST(Mdl, PoolTracksTagsAndBadFrees) {
  wdm::sim::Reset();
  PVOID block = ExAllocatePoolWithTag(NonPagedPool, 24, wdm::sim::PoolTag("VKTD"));
  ASSERT_EQ(wdm::sim::OutstandingPool().size(), 1u);
  EXPECT_EQ(wdm::sim::TagText(wdm::sim::OutstandingPool()[0].tag), "VKTD");
  // With a skip of 1 the next allocation under this tag still succeeds and the one after it fails.
  wdm::sim::FailPoolAllocations(wdm::sim::PoolTag("VKTD"), 1);
  PVOID second = ExAllocatePoolWithTag(NonPagedPool, 8, wdm::sim::PoolTag("VKTD"));
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, wdm::sim::PoolTag("VKTD")), nullptr);
  ExFreePool(second);
  ExFreePool(block);
  ExFreePool(block);
  EXPECT_EQ(wdm::sim::Faults().size(), 1u);
  wdm::sim::Reset();
}

TEST(LowerUsb, TransfersMoveStreamBytesAndReportWhatMoved) {
  wdm::sim::Reset();
  wdm::sim::LowerUsbStack usb;
  usb.ScriptTransfers({{USBD_STATUS_DEV_NOT_RESPONDING, 4096}});
  std::vector<UCHAR> buffer(3 * PAGE_SIZE, 0);
  PMDL mdl = IoAllocateMdl(buffer.data() + 8, 10000, FALSE, FALSE, nullptr);
  for (ULONG expected : {4096u, 10000u}) {
    URB urb;
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), nullptr, nullptr, mdl,
                                           10000, USBD_TRANSFER_DIRECTION_IN, nullptr);
    auto& t = urb.UrbBulkOrInterruptTransfer;
    wdm::sim::UrbRequest request(usb.Pdo(), &urb);
    EXPECT_EQ(t.TransferBufferLength, expected);
  }
  // The second transfer filled the buffer again from its start, and the first had already used up
  // stream bytes 0 to 4095.
  for (ULONG i = 0; i < 10000; ++i) ASSERT_EQ(buffer[8 + i], wdm::sim::LowerUsbStack::StreamByte(4096 + i));
  // The MDL begins at byte 8, so byte 7 shows that nothing was written ahead of it.
  EXPECT_EQ(buffer[7], 0);
  EXPECT_EQ(usb.StreamPosition(), 14096u);
  IoFreeMdl(mdl);
  EXPECT_EQ(usb.Records(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER).size(), 2u);
  EXPECT_THAT(wdm::sim::Faults(), IsEmpty());
}

}  // namespace
