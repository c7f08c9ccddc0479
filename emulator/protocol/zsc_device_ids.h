// The scanner's USB identity: one build setting (LUMORA_USB_VENDOR_ID and
// LUMORA_USB_PRODUCT_ID in CMake) shared by the device control layer, which
// checks it, and the emulated scanner, which answers with it.
#pragma once

#include <cstdint>

#ifndef LUMORA_USB_VENDOR_ID
#define LUMORA_USB_VENDOR_ID 0xF3A1
#endif
#ifndef LUMORA_USB_PRODUCT_ID
#define LUMORA_USB_PRODUCT_ID 0x5130
#endif

namespace zsc {

inline constexpr std::uint16_t kScannerVendorId = LUMORA_USB_VENDOR_ID;
inline constexpr std::uint16_t kScannerProductId = LUMORA_USB_PRODUCT_ID;
inline constexpr std::uint16_t kScannerBcdDevice = 0x0100;
inline constexpr std::uint16_t kScannerLanguageId = 0x0409;

}  // namespace zsc
