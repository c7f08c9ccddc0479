// A filter over the simulated lower USB stack: load, AddDevice, transfers
// sent from above, removal, and a check that nothing is left behind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "wdm/lower_usb.h"
#include "wdm/pnp.h"
#include "wdm/sim.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

inline const auto kPipe = reinterpret_cast<USBD_PIPE_HANDLE>(0x7A10);
inline constexpr char16_t kRegistryPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\usbretry";

class FilterTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the driver on a system of WDM 1.minor and adds it over the PDO.
  void Start(UCHAR wdmMinor = 0x30);
  NTSTATUS Remove();
  PDEVICE_OBJECT Pdo() { return m_usb->Pdo(); }

  // An IN transfer of length bytes into m_buffer (through an MDL when asked).
  struct Transfer {
    URB urb;
    std::unique_ptr<wdm::sim::UrbRequest> request;
  };
  std::unique_ptr<Transfer> Send(ULONG length, bool viaMdl = false);
  // Pool blocks under tag (of size bytes, when given).
  static size_t PoolBlocks(ULONG tag, SIZE_T size = 0);
  // Whether m_buffer holds the stream's first length bytes.
  bool BufferHoldsStream(ULONG length);

  std::unique_ptr<wdm::sim::LowerUsbStack> m_usb;
  std::unique_ptr<wdm::sim::LoadedDriver> m_driver;
  std::vector<UCHAR> m_buffer;
  PMDL m_pMdl = nullptr;
  bool m_bAdded = false;
  bool m_bRemoved = false;
};
