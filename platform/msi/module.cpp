// msi.dll as programs load it by name: its exports are the layer's Windows
// Installer functions.
#include "win/msi.h"

#define MSI_EXPORT extern "C" __attribute__((visibility("default")))

namespace msi_module {

// The layer's function under the name GetProcAddress finds.
MSI_EXPORT UINT MsiEnumRelatedProductsA(LPCSTR upgradeCode, DWORD reserved, DWORD index, LPSTR productBuf) {
  return ::MsiEnumRelatedProductsA(upgradeCode, reserved, index, productBuf);
}

}  // namespace msi_module
