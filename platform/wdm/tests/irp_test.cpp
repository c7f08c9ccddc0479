// IRPs through a small stack of test drivers: completion order, the pending
// rule, calls through a swapped DriverObject, and use of deleted objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wdm/lower_usb.h"
#include "wdm/pnp.h"
#include "wdm/sim.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;

// Runs requests through a filter device attached above the simulated USB bus and checks how
// completion and pending status travel back up. Each transfer is sent as a UrbRequest, goes
// through TestFilter::Dispatch to the bus, and on completion climbs through UpperCompletion, which
// appends to this trail. Static flags on the filter choose whether it marks the IRP pending and
// whether its completion routine keeps it. The trail and flags outlive a test, so SetUp resets
// them. Tests then look at the trail, the number of live IRPs and the recorded faults.
std::vector<std::string> g_trail;

NTSTATUS UpperCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
  g_trail.push_back(std::string("upper done at ") + (device ? "device" : "top") + " pending=" +
                    std::to_string(irp->PendingReturned));
  // The pending mark does not climb by itself: a driver that returns the lower driver's status
  // must repeat the mark at its own level.
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  // A non-null context is the sign to keep the IRP; Dispatch passes the IRP itself for that.
  return context ? STATUS_MORE_PROCESSING_REQUIRED : STATUS_CONTINUE_COMPLETION;
}

// A filter that forwards with a completion routine; returns what it is told
// to return after calling down.
struct TestFilter {
  static inline bool s_bHold = false;  // completion routine keeps the IRP
  // Marks the IRP before forwarding and returns STATUS_PENDING whatever the lower driver says.
  static inline bool s_bMarkFirst = false;
  // The IRP last forwarded. It may be used after the call only if the completion routine kept it.
  static inline PIRP s_pKept = nullptr;
  static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp) {
    auto* lower = *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension);
    if (s_bMarkFirst) IoMarkIrpPending(irp);
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, UpperCompletion, s_bHold ? irp : nullptr, TRUE, TRUE, TRUE);
    s_pKept = irp;
    NTSTATUS status = IoCallDriver(lower, irp);
    return s_bMarkFirst ? STATUS_PENDING : status;
  }
};

class Irps : public testing::Test {
 protected:
  void SetUp() override {
    wdm::sim::Reset();
    g_trail.clear();
    TestFilter::s_bHold = TestFilter::s_bMarkFirst = false;
    m_driver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = TestFilter::Dispatch;
    // The extension has room for one pointer, the device below, to which Dispatch forwards.
    ASSERT_EQ(IoCreateDevice(&m_driver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &m_pFilter),
              STATUS_SUCCESS);
    *static_cast<PDEVICE_OBJECT*>(m_pFilter->DeviceExtension) = IoAttachDeviceToDeviceStack(m_pFilter, m_usb.Pdo());
  }
  void TearDown() override {
    // Held requests complete first, since their completion climbs through the filter deleted
    // below.
    m_usb.CompletePending();
    IoDetachDevice(m_usb.Pdo());
    IoDeleteDevice(m_pFilter);
  }
  // Describes a read into a plain buffer without an MDL, so the bus writes its stream bytes
  // straight to the pointer.
  URB Bulk(ULONG length, void* buffer) {
    URB urb;
    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), nullptr, buffer, nullptr,
                                           length, USBD_TRANSFER_DIRECTION_IN, nullptr);
    return urb;
  }

  wdm::sim::LowerUsbStack m_usb;
  DRIVER_OBJECT m_driver{};
  PDEVICE_OBJECT m_pFilter = nullptr;
};

// The same stalled transfer is run twice, completed inside the call and then later, and must end
// alike: 10 of 64 bytes moved and a failed status. Only the pending flag seen by the completion
// routine differs.
TEST_F(Irps, CompletionClimbsAndCarriesPendingUpward) {
  struct Case {
    bool pend;
    const char* trail;
  };
  for (Case c : {Case{false, "upper done at device pending=0"}, Case{true, "upper done at device pending=1"}}) {
    g_trail.clear();
    TestFilter::s_bMarkFirst = c.pend;
    m_usb.ScriptTransfers({{USBD_STATUS_STALL_PID, 10, STATUS_UNSUCCESSFUL, c.pend}});
    UCHAR buffer[64];
    URB urb = Bulk(sizeof buffer, buffer);
    wdm::sim::UrbRequest request(m_usb.Pdo(), &urb);
    // Does nothing in the first case, where no request is held.
    m_usb.CompletePending();
    IO_STATUS_BLOCK result = request.Wait();
    EXPECT_EQ(result.Status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 10u);
    EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
    EXPECT_THAT(g_trail, testing::ElementsAre(c.trail));
  }
  EXPECT_EQ(wdm::sim::LiveIrps(), 0u);
  EXPECT_THAT(wdm::sim::Faults(), IsEmpty());
}

// The bus completes at once, but the routine keeps the IRP, so the sender's event stays unset and
// the IRP stays alive. The second completion resumes the climb above the filter and finishes the
// request.
TEST_F(Irps, MoreProcessingRequiredStopsTheClimbUntilCompletedAgain) {
  TestFilter::s_bHold = TestFilter::s_bMarkFirst = true;
  UCHAR buffer[8];
  URB urb = Bulk(sizeof buffer, buffer);
  wdm::sim::UrbRequest request(m_usb.Pdo(), &urb);
  EXPECT_EQ(request.Returned(), STATUS_PENDING);
  EXPECT_FALSE(request.Completed());
  EXPECT_EQ(wdm::sim::LiveIrps(), 1u);
  IoCompleteRequest(TestFilter::s_pKept, IO_NO_INCREMENT);
  EXPECT_EQ(request.Wait().Status, STATUS_SUCCESS);
  EXPECT_EQ(wdm::sim::LiveIrps(), 0u);
  EXPECT_THAT(wdm::sim::Faults(), IsEmpty());
}

// In the first half the filter returns success while its completion routine still holds an
// unmarked IRP, which must be reported. The second half lets the bus pend and the routine pass the
// mark on, which must not be.
TEST_F(Irps, ReturningBeforeCompletionOrWithoutPendingMarkIsAFault) {
  TestFilter::s_bHold = true;  // kept by the routine but not marked, lower status returned
  UCHAR buffer[8];
  URB urb = Bulk(sizeof buffer, buffer);
  {
    wdm::sim::UrbRequest request(m_usb.Pdo(), &urb);
    EXPECT_THAT(wdm::sim::Faults(), testing::Contains(HasSubstr("before it was completed")));
    // Completed before request goes out of scope, because completion writes to its event and
    // status block.
    IoCompleteRequest(TestFilter::s_pKept, IO_NO_INCREMENT);
  }
  // Drops the fault provoked on purpose, so the last check sees the second half alone.
  wdm::sim::Reset();
  TestFilter::s_bHold = false;
  m_usb.ScriptTransfers({{USBD_STATUS_SUCCESS, 0, STATUS_SUCCESS, true}});
  wdm::sim::UrbRequest pending(m_usb.Pdo(), &urb);  // lower pends; the filter propagates and returns it
  m_usb.CompletePending();
  pending.Wait();
  EXPECT_THAT(wdm::sim::Faults(), IsEmpty());
}

NTSTATUS Hooked(PDEVICE_OBJECT, PIRP irp) {
  g_trail.push_back("hook");
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

// A call looks up its routine through the device's DriverObject at that moment, so swapping in a
// changed copy redirects it. Removed() staying false shows that the bus driver's own handler did
// not run.
TEST_F(Irps, CallsGoThroughTheDevicesCurrentDriverObject) {
  DRIVER_OBJECT copy = *m_usb.Pdo()->DriverObject;
  copy.MajorFunction[IRP_MJ_PNP] = Hooked;
  m_usb.Pdo()->DriverObject = &copy;
  m_driver.MajorFunction[IRP_MJ_PNP] = [](PDEVICE_OBJECT device, PIRP irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(*static_cast<PDEVICE_OBJECT*>(device->DeviceExtension), irp);
  };
  EXPECT_EQ(wdm::sim::SendIrp(m_usb.Pdo(), IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
  EXPECT_THAT(g_trail, testing::ElementsAre("hook"));
  EXPECT_FALSE(m_usb.Removed());
  // The copy dies with this test body, while teardown still uses the device, so the real driver
  // object has to be put back.
  m_usb.Pdo()->DriverObject = m_usb.Driver();
}

// The stale pointer is passed on purpose: building a request for it must give null and record a
// fault.
TEST_F(Irps, UseOfADeletedDeviceIsCaught) {
  PDEVICE_OBJECT other;
  ASSERT_EQ(IoCreateDevice(&m_driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &other), STATUS_SUCCESS);
  IoDeleteDevice(other);
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  IO_STATUS_BLOCK status;
  EXPECT_EQ(IoBuildDeviceIoControlRequest(0, other, nullptr, 0, nullptr, 0, TRUE, &event, &status), nullptr);
  EXPECT_THAT(wdm::sim::Faults(), testing::Contains(HasSubstr("does not exist")));
}

}  // namespace
