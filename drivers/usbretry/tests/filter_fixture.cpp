/*
 * Takes the filter through its whole life on simulated devices: setup resets the simulation and
 * makes a fresh lower stack and driver, and a test then starts the filter, sends transfers and
 * removes it. Two flags record how far the test got, so that teardown removes a filter still in
 * place before it checks that nothing is left over.
 */
#include "filter_fixture.h"

#include <gmock/gmock.h>

void FilterTest::SetUp() {
  wdm::sim::Reset();
  m_usb = std::make_unique<wdm::sim::LowerUsbStack>();
  m_driver = std::make_unique<wdm::sim::LoadedDriver>(DriverEntry);
}

void FilterTest::TearDown() {
  // The filter must go before its driver, and the driver before the stack it was attached to.
  if (m_bAdded && !m_bRemoved) Remove();
  if (m_pMdl) IoFreeMdl(m_pMdl);
  m_driver.reset();
  m_usb.reset();
  EXPECT_THAT(wdm::sim::Leftovers(), testing::IsEmpty());
}

void FilterTest::Start(UCHAR wdmMinor) {
  wdm::sim::SetWdmVersion(1, wdmMinor);
  ASSERT_EQ(m_driver->Load(kRegistryPath), STATUS_SUCCESS);
  ASSERT_EQ(m_driver->AddDevice(Pdo()), STATUS_SUCCESS);
  m_bAdded = true;
}

NTSTATUS FilterTest::Remove() {
  m_bRemoved = true;
  return wdm::sim::SendIrp(Pdo(), IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
}

// The one buffer and MDL are reused, so the previous transfer must be complete before the next
// call.
std::unique_ptr<FilterTest::Transfer> FilterTest::Send(ULONG length, bool viaMdl) {
  m_buffer.assign(length, 0);
  if (m_pMdl) IoFreeMdl(m_pMdl);
  m_pMdl = viaMdl ? IoAllocateMdl(m_buffer.data(), length, FALSE, FALSE, nullptr) : nullptr;
  auto transfer = std::make_unique<Transfer>();
  UsbBuildInterruptOrBulkTransferRequest(&transfer->urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), kPipe,
                                         viaMdl ? nullptr : m_buffer.data(), m_pMdl, length,
                                         USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
  transfer->request = std::make_unique<wdm::sim::UrbRequest>(Pdo(), &transfer->urb);
  return transfer;
}

bool FilterTest::BufferHoldsStream(ULONG length) {
  for (ULONG i = 0; i < length; ++i)
    if (m_buffer[i] != wdm::sim::LowerUsbStack::StreamByte(i)) return false;
  return true;
}

size_t FilterTest::PoolBlocks(ULONG tag, SIZE_T size) {
  size_t n = 0;
  for (const wdm::sim::PoolBlock& block : wdm::sim::OutstandingPool())
    n += block.tag == tag && (size == 0 || block.size == size);
  return n;
}
