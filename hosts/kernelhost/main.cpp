// lumora-kernelhost: stands in for the system that loads a kernel driver
// module: DriverEntry, Plug and Play's AddDevice over a simulated USB device,
// transfers from a function driver above, removal and unload.
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "wdm/lower_usb.h"
#include "wdm/pnp.h"
#include "wdm/sim.h"

namespace {

// Turns each char into one UTF-16 unit without decoding, which suits ASCII text.
std::u16string Widen(const std::string& text) { return {text.begin(), text.end()}; }

// Sends one bulk IN transfer from above and reports how it ended.
bool RunTransfer(int index, const HostOptions& o, wdm::sim::LowerUsbStack& usb) {
  std::vector<UCHAR> buffer(o.length, 0);
  // The buffer is described either by the MDL or by its address, so the request below passes null
  // for the one not in use.
  PMDL mdl = o.viaMdl ? IoAllocateMdl(buffer.data(), o.length, FALSE, FALSE, nullptr) : nullptr;
  URB urb;
  UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                         reinterpret_cast<USBD_PIPE_HANDLE>(0x82), mdl ? nullptr : buffer.data(), mdl,
                                         o.length, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
  // Taken before the request is sent, because the transfer moves the stream on. Byte i of the
  // buffer must then equal the stream's byte at this position plus i.
  ULONGLONG stream = usb.StreamPosition();
  wdm::sim::UrbRequest request(usb.Pdo(), &urb);
  // Comes before Wait, so that a completion the lower stack holds back is delivered first.
  if (o.later) usb.CompletePending();
  IO_STATUS_BLOCK result = request.Wait();
  const ULONG moved = urb.UrbBulkOrInterruptTransfer.TransferBufferLength;
  // A count above the buffer's length is wrong in itself, and it also keeps the loop from reading
  // past the end.
  bool intact = moved <= o.length;
  for (ULONG i = 0; intact && i < moved; ++i) intact = buffer[i] == wdm::sim::LowerUsbStack::StreamByte(stream + i);
  std::printf("transfer %d: status 0x%08X, TransferBufferLength %u, Information %zu, USBD status 0x%08X, data %s\n",
              index, static_cast<unsigned>(result.Status), moved, static_cast<size_t>(result.Information),
              static_cast<unsigned>(urb.UrbHeader.Status), intact ? "intact" : "WRONG");
  if (mdl) IoFreeMdl(mdl);
  // Only the data decides the result. A transfer that ends with an error status but moved the
  // right bytes, or none, still counts as intact.
  return intact;
}

int Run(const HostOptions& o) {
  void* module = dlopen(o.driverPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "lumora-kernelhost: cannot load %s: %s\n", o.driverPath.c_str(), dlerror());
    return 1;
  }
  auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(module, "DriverEntry"));
  if (!entry) {
    std::fprintf(stderr, "lumora-kernelhost: %s exports no DriverEntry\n", o.driverPath.c_str());
    dlclose(module);
    return 1;
  }

  wdm::sim::Reset();
  wdm::sim::SetWdmVersion(o.wdmMajor, o.wdmMinor);
  bool ok = true;
  {
    // The block ends the lives of driver and usb, in that order, before the leftovers are counted
    // and before dlclose unmaps the driver's code.
    auto usb = std::make_unique<wdm::sim::LowerUsbStack>();
    wdm::sim::LoadedDriver driver(entry);
    NTSTATUS status = driver.Load(Widen(o.registryPath));
    std::printf("DriverEntry: 0x%08X\n", static_cast<unsigned>(status));
    if (NT_SUCCESS(status)) {
      // Set after DriverEntry has returned, so the failure can only meet threads created from
      // AddDevice on.
      if (o.failWorker) wdm::sim::FailCalls(wdm::sim::Call::CreateSystemThread);
      status = driver.AddDevice(usb->Pdo());
      std::printf("AddDevice: 0x%08X\n", static_cast<unsigned>(status));
      if (NT_SUCCESS(status)) {
        if (o.failAfter) {
          // With --fail-after 512 --failed-rounds 2 the script holds three outcomes: one that
          // fails after 512 bytes and two that move nothing. Without --fail-after nothing is
          // scripted, so the status, rounds and resets options have no effect.
          std::vector<wdm::sim::UsbOutcome> transfers{{o.status, *o.failAfter, STATUS_UNSUCCESSFUL, o.later}};
          transfers.insert(transfers.end(), static_cast<size_t>(o.failedRounds),
                           {USBD_STATUS_DEV_NOT_RESPONDING, 0, STATUS_UNSUCCESSFUL, false});
          usb->ScriptTransfers(transfers);
          usb->ScriptResets(std::vector<wdm::sim::UsbOutcome>(static_cast<size_t>(o.failedResets),
                                                              {USBD_STATUS_STALL_PID, 0, STATUS_UNSUCCESSFUL, false}));
        }
        // RunTransfer stands left of && so that the remaining transfers are still sent after one
        // has failed.
        for (int i = 1; i <= o.transfers; ++i) ok = RunTransfer(i, o, *usb) && ok;
        status = wdm::sim::SendIrp(usb->Pdo(), IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
        std::printf("IRP_MN_REMOVE_DEVICE: 0x%08X\n", static_cast<unsigned>(status));
      }
      // Aborts are part of the total and are printed again by themselves: three resets and one
      // abort show as "pipe resets 4 (abort 1)".
      auto resets = usb->Records(URB_FUNCTION_SYNC_RESET_PIPE).size() + usb->Records(URB_FUNCTION_ABORT_PIPE).size();
      std::printf("lower stack: pipe resets %zu (abort %zu), bulk transfers %zu\n", resets,
                  usb->Records(URB_FUNCTION_ABORT_PIPE).size(),
                  usb->Records(URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER).size());
      // Reached when DriverEntry succeeded, even if AddDevice then failed.
      driver.Unload();
    }
  }
  std::printf("== DbgPrint\n%s== end\n", wdm::sim::DbgPrintCapture().c_str());
  std::vector<std::string> leftovers = wdm::sim::Leftovers();
  if (leftovers.empty()) std::printf("kernel: clean\n");
  for (const std::string& line : leftovers) std::printf("kernel: %s\n", line.c_str());
  dlclose(module);
  // A failing DriverEntry or AddDevice does not by itself change the exit status: a driver that
  // refuses the device and leaves nothing behind gives 0.
  return ok && leftovers.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::optional<HostOptions> options = ParseOptions(argc, argv, &error);
  // Exit status 2 is kept for a bad command line, apart from the 1 that Run returns.
  if (!options) {
    std::fprintf(stderr, "lumora-kernelhost: %s\n\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Run(*options);
}
