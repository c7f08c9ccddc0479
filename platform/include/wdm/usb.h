// USB request blocks (URBs) in their 64-bit layout, the USBD status codes and
// the internal I/O control code that carries them to the bus driver.
#pragma once

#include <cstddef>

#include "wdm/wdm.h"

// Lays out the requests a driver sends down to the USB bus driver, matching the 64-bit Windows
// structures byte for byte. A sender fills a URB, passes it with the submit control code in an
// internal device control IRP, and reads the outcome from the header's Status once the request
// completes. Every request form begins with the same header, whose Function tells the receiver
// which union member to read. The static_asserts stop the build if a field change shifts the
// layout.
constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = 0x00220003;
constexpr ULONG IOCTL_INTERNAL_USB_GET_PORT_STATUS = 0x00220013;

using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = PVOID;

constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
// The casts are needed because these values exceed LONG's positive range; as signed numbers the
// codes with the top bit set are negative, so a failure tests as less than zero.
constexpr USBD_STATUS USBD_STATUS_CRC = static_cast<USBD_STATUS>(0xC0000001);
constexpr USBD_STATUS USBD_STATUS_DATA_TOGGLE_MISMATCH = static_cast<USBD_STATUS>(0xC0000003);
constexpr USBD_STATUS USBD_STATUS_STALL_PID = static_cast<USBD_STATUS>(0xC0000004);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = static_cast<USBD_STATUS>(0xC0000005);
constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = static_cast<USBD_STATUS>(0x80000300);
constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = static_cast<USBD_STATUS>(0xC0007000);

constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
constexpr USHORT URB_FUNCTION_ABORT_PIPE = 0x0002;
constexpr USHORT URB_FUNCTION_CONTROL_TRANSFER = 0x0008;
constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
constexpr USHORT URB_FUNCTION_SYNC_RESET_PIPE = 0x0030;

// Flag bits combined with OR: a read that may end early passes 0x1 | 0x2 = 0x3. With bit 0 clear
// the transfer goes out to the device.
constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 0x00000001;
constexpr ULONG USBD_SHORT_TRANSFER_OK = 0x00000002;

// Declared early because the transfer structs hold a URB pointer, while URB itself contains those
// structs by value.
struct URB;

struct _URB_HEADER {
  USHORT Length;  // bytes of the whole URB
  USHORT Function;
  USBD_STATUS Status;
  PVOID UsbdDeviceHandle;
  ULONG UsbdFlags;
};
// The fields end at byte 20; the pointer's 8-byte alignment pads the struct to 24, which is where
// PipeHandle starts in the larger requests.
static_assert(sizeof(_URB_HEADER) == 24 && offsetof(_URB_HEADER, Status) == 4 &&
              offsetof(_URB_HEADER, UsbdDeviceHandle) == 8);

// The host controller's private area of a transfer URB.
struct _URB_HCD_AREA {
  PVOID Reserved8[8];
};
static_assert(sizeof(_URB_HCD_AREA) == 64);

struct _URB_PIPE_REQUEST {
  _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG Reserved;
};
static_assert(sizeof(_URB_PIPE_REQUEST) == 40 && offsetof(_URB_PIPE_REQUEST, PipeHandle) == 24);

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
  _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;  // asked for; on completion the bytes moved
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;  // when set, the buffer it describes is used
  URB* UrbLink;
  _URB_HCD_AREA hca;
};
static_assert(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER) == 128 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, PipeHandle) == 24 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferFlags) == 32 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferLength) == 36 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferBuffer) == 40 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, TransferBufferMDL) == 48 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, UrbLink) == 56 &&
              offsetof(_URB_BULK_OR_INTERRUPT_TRANSFER, hca) == 64);

struct _URB_CONTROL_TRANSFER {
  _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  URB* UrbLink;
  _URB_HCD_AREA hca;
  UCHAR SetupPacket[8];
};
// The first 128 bytes match the bulk layout, so only the setup packet is added: 128 + 8 = 136.
static_assert(sizeof(_URB_CONTROL_TRANSFER) == 136 && offsetof(_URB_CONTROL_TRANSFER, SetupPacket) == 128);

// Takes the size of its largest member, 136 bytes, so a block allocated for a bulk transfer alone
// (128) is too small to copy as a whole URB.
struct URB {
  union {
    _URB_HEADER UrbHeader;
    _URB_PIPE_REQUEST UrbPipeRequest;
    _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    _URB_CONTROL_TRANSFER UrbControlTransfer;
  };
};
using PURB = URB*;

// Fills urb as a bulk or interrupt transfer (every other field zero).
inline void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipeHandle,
                                                   PVOID transferBuffer, PMDL transferBufferMDL,
                                                   ULONG transferBufferLength, ULONG transferFlags, PURB link) {
  // Must come before the field writes, which it would otherwise erase. The block must hold length
  // bytes, and length must be at least 128 to cover every field set below. Status becomes 0, the
  // same value as USBD_STATUS_SUCCESS, so it means nothing until completion.
  __builtin_memset(urb, 0, length);
  auto& t = urb->UrbBulkOrInterruptTransfer;
  t.Hdr.Length = length;
  t.Hdr.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
  t.PipeHandle = pipeHandle;
  t.TransferFlags = transferFlags;
  t.TransferBufferLength = transferBufferLength;
  t.TransferBuffer = transferBuffer;
  t.TransferBufferMDL = transferBufferMDL;
  t.UrbLink = link;
}
