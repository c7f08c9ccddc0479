// Reading back the set-up logs of the temporary folder.
#pragma once

#include <string>

#include "lumora/sysroot.h"
#include "sysroot_fixture.h"

namespace setup_test {

inline std::string TempFile(const std::string& name) {
  return lumora::test::ReadHostFile(*lumora::HostPath("C:\\Windows\\Temp\\" + name));
}

}  // namespace setup_test
