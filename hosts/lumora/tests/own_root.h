// A system root of the test's own, made fresh below the process's root, so
// a test program passes run whole as well as one test at a time; the
// emulated scanners attached in it are detached when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "command_run.h"
#include "lumora/sysroot.h"
#include "win/winsvc.h"

namespace lumoratest {

class OwnRoot : public testing::Test {
 protected:
  void SetUp() override {
    // A short name: the scanner's socket lies below it, and socket paths are short.
    static int s_next = 0;
    m_Root = m_Previous / ("r" + std::to_string(++s_next));
    std::filesystem::remove_all(m_Root);
    std::filesystem::create_directories(m_Root);
    lumora::SetSystemRoot(m_Root);
    // The install entry's restart of a stopped Still Image service does not
    // wait its real five seconds.
    lumora::ServiceSetup sti;
    sti.state = SERVICE_STOPPED;
    lumora::SetServiceSetup("stisvc", sti);
  }
  void TearDown() override {
    for (const char* scanner : {"0", "1"}) Lumora(std::string("emu ") + scanner + " detach");
    lumora::SetSystemRoot(m_Previous);
  }

  const std::filesystem::path m_Previous = lumora::SystemRoot();
  std::filesystem::path m_Root;
};

}  // namespace lumoratest
