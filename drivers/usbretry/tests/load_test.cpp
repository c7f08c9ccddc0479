// Driver entry, unload, AddDevice and the requests that pass untouched.
#include <gmock/gmock.h>

#include "filter_fixture.h"
#include "usbretry.h"

namespace {

using testing::IsEmpty;
using wdm::sim::Call;

TEST_F(FilterTest, LoadAndUnloadPrintTheirLines) {
  Start();
  // __DATE__ pads a one-digit day with a space, hence the blank allowed in the day's first place.
  EXPECT_THAT(wdm::sim::DbgPrintCapture(),
              testing::MatchesRegex("VKTUSBFD compiled on [A-Z][a-z][a-z] [ 1-3][0-9] [0-9]{4} "
                                    "[0-9]{2}:[0-9]{2}:[0-9]{2} loading\n"));
  EXPECT_EQ(PoolBlocks(WDM_TAG, sizeof kRegistryPath), 1u);  // the path copy, terminator's room included
  EXPECT_EQ(PoolBlocks(WDM_TAG, sizeof(DRIVER_OBJECT)), 1u);  // the hook
  // Removal frees the hook; unloading frees only the path copy, so the filter has to be gone
  // first.
  Remove();
  wdm::sim::ClearDbgPrint();
  m_driver->Unload();
  EXPECT_EQ(wdm::sim::DbgPrintCapture(), "Driver unloaded!\n");
}

TEST_F(FilterTest, LoadFailures) {
  struct Case {
    UCHAR wdmMajor;
    bool failPathCopy;
    NTSTATUS expected;
  };
  // Version 0.0 fails the check for WDM 1.0; version 1.0 passes it and then fails on the path
  // copy. The loading line is printed before both, so it is expected either way.
  for (Case c : {Case{0, false, STATUS_UNSUCCESSFUL}, Case{1, true, STATUS_INSUFFICIENT_RESOURCES}}) {
    wdm::sim::SetWdmVersion(c.wdmMajor, 0);
    if (c.failPathCopy) wdm::sim::FailPoolAllocations(WDM_TAG);
    wdm::sim::LoadedDriver driver(DriverEntry);
    EXPECT_EQ(driver.Load(kRegistryPath), c.expected);
    EXPECT_THAT(wdm::sim::DbgPrintCapture(), testing::StartsWith("VKTUSBFD compiled on "));
    EXPECT_EQ(PoolBlocks(WDM_TAG), 0u);
    wdm::sim::Reset();
  }
}

TEST_F(FilterTest, AddDeviceTakesOverTheLowerDevicesTraits) {
  // 0x1 lies outside the inherited mask 0x6014, so it must not show up on the filter.
  Pdo()->Flags |= DO_POWER_INRUSH | DO_BUFFERED_IO | 0x1;
  Pdo()->Characteristics = 0x100;
  Pdo()->AlignmentRequirement = 3;
  Start();
  PDEVICE_OBJECT filter = Pdo()->AttachedDevice;
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->Flags & ~DO_DEVICE_INITIALIZING & 0xFFFF,
            (DO_POWER_INRUSH | DO_BUFFERED_IO | DO_DIRECT_IO | DO_POWER_PAGABLE));
  EXPECT_EQ(filter->DeviceType, FILE_DEVICE_UNKNOWN);
  EXPECT_EQ(filter->Characteristics, 0x100u);
  EXPECT_EQ(filter->AlignmentRequirement, 3u);
  // Attaching gives the filter one stack location more than the PDO's single one.
  EXPECT_EQ(filter->StackSize, 2);
  // The lower device now points at the hook's copy, which differs from the original only in its
  // PnP entry; the other entries still lead to the lower driver.
  EXPECT_NE(Pdo()->DriverObject, m_usb->Driver());
  EXPECT_EQ(Pdo()->DriverObject->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL],
            m_usb->Driver()->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL]);
}

// A failed AddDevice leaves nothing attached, allocated or running.
TEST_F(FilterTest, FailedAddDeviceLeavesNothingBehind) {
  struct Case {
    Call call;
    NTSTATUS injected;
    NTSTATUS expected;
  };
  ASSERT_EQ(m_driver->Load(kRegistryPath), STATUS_SUCCESS);
  // The cases follow the order of the steps in FilterAddDevice. Attaching reports failure by a
  // null pointer, not a status, so its injected status plays no part and the filter supplies its
  // own. The thread case fails with the filter already attached, so it must be detached as well as
  // deleted.
  for (Case c : {Case{Call::CreateDevice, STATUS_INSUFFICIENT_RESOURCES, STATUS_INSUFFICIENT_RESOURCES},
                 Case{Call::AttachDevice, STATUS_SUCCESS, STATUS_NO_SUCH_DEVICE},
                 Case{Call::CreateSystemThread, STATUS_INSUFFICIENT_RESOURCES, STATUS_INSUFFICIENT_RESOURCES}}) {
    wdm::sim::FailCalls(c.call, c.injected);
    EXPECT_EQ(m_driver->AddDevice(Pdo()), c.expected);
    EXPECT_EQ(Pdo()->AttachedDevice, nullptr);
    // The hook is installed last, after every step that can fail, so the driver object was not
    // swapped.
    EXPECT_EQ(Pdo()->DriverObject, m_usb->Driver());
    EXPECT_EQ(m_driver->Object()->DeviceObject, nullptr);
    EXPECT_EQ(PoolBlocks(WDM_TAG), 1u);  // the path copy only
    EXPECT_EQ(PoolBlocks(RETRY_TAG), 0u);
    EXPECT_EQ(wdm::sim::LiveDevices(), 1u);  // the PDO
    EXPECT_EQ(wdm::sim::LiveThreads(), 0u);
    EXPECT_EQ(wdm::sim::LiveIrps(), 0u);
  }
  EXPECT_THAT(wdm::sim::Faults(), IsEmpty());
}

TEST_F(FilterTest, OtherRequestsPassThroughUntouched) {
  Start();
  struct Case {
    USHORT function;  // 0xFFFF: not a URB
    UCHAR major;
    ULONG ioControlCode;
  };
  const Case cases[] = {
      {URB_FUNCTION_CONTROL_TRANSFER, IRP_MJ_INTERNAL_DEVICE_CONTROL, IOCTL_INTERNAL_USB_SUBMIT_URB},
      {URB_FUNCTION_SELECT_CONFIGURATION, IRP_MJ_INTERNAL_DEVICE_CONTROL, IOCTL_INTERNAL_USB_SUBMIT_URB},
      {0xFFFF, IRP_MJ_INTERNAL_DEVICE_CONTROL, IOCTL_INTERNAL_USB_GET_PORT_STATUS},
      {0xFFFF, IRP_MJ_POWER, 0},
      {0xFFFF, IRP_MJ_PNP, 0},
      {0xFFFF, IRP_MJ_CREATE, 0},
  };
  for (const Case& c : cases) {
    // Records pile up over the cases, so each case checks only for the one it adds.
    size_t before = m_usb->Records().size();
    URB urb{};
    urb.UrbControlTransfer.Hdr.Length = sizeof(_URB_CONTROL_TRANSFER);
    urb.UrbControlTransfer.Hdr.Function = c.function;
    urb.UrbControlTransfer.TransferBufferLength = 18;
    if (c.major == IRP_MJ_INTERNAL_DEVICE_CONTROL) {
      wdm::sim::UrbRequest request(Pdo(), &urb, c.ioControlCode);
      // A watched transfer would return STATUS_PENDING; the lower driver's own answer shows that
      // the request took the plain path.
      EXPECT_EQ(request.Returned(), STATUS_SUCCESS);
      EXPECT_EQ(request.Wait().Status, STATUS_SUCCESS);
    } else {
      // The minor code matters for PnP: a remove request would delete the filter before the next
      // case.
      EXPECT_EQ(wdm::sim::SendIrp(Pdo(), c.major, IRP_MN_START_DEVICE), STATUS_SUCCESS);
    }
    auto records = m_usb->Records();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().major, c.major);
    EXPECT_EQ(records.back().ioControlCode, c.ioControlCode);
    if (c.ioControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB) {
      // The lower driver gets the client's own URB, not a copy.
      EXPECT_EQ(records.back().urb, &urb);
    }
  }
  EXPECT_THAT(wdm::sim::Faults(), IsEmpty());
}

}  // namespace
