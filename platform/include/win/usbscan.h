// The still-image USB driver's requests and records, as DeviceIoControl takes
// them on a "\\.\usbscanN" handle.
#pragma once

#include <cstddef>

#include "win/types.h"

constexpr DWORD IOCTL_WAIT_ON_DEVICE_EVENT = 0x80002008;
constexpr DWORD IOCTL_GET_CHANNEL_ALIGN_RQST = 0x80002014;
constexpr DWORD IOCTL_GET_DEVICE_DESCRIPTOR = 0x80002018;

struct DEVICE_DESCRIPTOR {
  USHORT usVendorId;
  USHORT usProductId;
  USHORT usBcdDevice;
  USHORT usLanguageId;
};
static_assert(sizeof(DEVICE_DESCRIPTOR) == 8);
static_assert(offsetof(DEVICE_DESCRIPTOR, usProductId) == 2);

struct CHANNEL_INFO {
  ULONG EventChannelSize;
  ULONG uReadDataAlignment;
  ULONG uWriteDataAlignment;
};
static_assert(sizeof(CHANNEL_INFO) == 12);
