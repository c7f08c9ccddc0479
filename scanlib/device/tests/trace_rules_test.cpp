// The writes whose trace leaves the common record pattern, run over the
// emulated scanner and read back from the layer's own trace file.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ZEM_Debug.h"
#include "emu_fixture.h"
#include "lumora/sysroot.h"
#include "sysroot_fixture.h"
#include "win/registry.h"

namespace zemtest {
namespace {

constexpr char kFolder[] = "C:\\zemtrace\\";

void SetTraceValue(const char* name, DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(k, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(k);
}

// The layer's trace, switched on into a file of its own and made anew for
// each mask, as a fresh load of the module makes it.
class TraceRules : public EmuFixture {
 protected:
  void SetUp() override {
    EmuFixture::SetUp();
    CreateDirectoryA(kFolder, nullptr);
    const DWORD one = 1, fileOnly = 2;
    SetTraceValue("DebugIsEnable", REG_DWORD, &one, sizeof one);
    SetTraceValue("DebugMode", REG_DWORD, &fileOnly, sizeof fileOnly);
    SetTraceValue("SaveFilePath", REG_SZ, kFolder, sizeof kFolder);
    Connect();
  }
  void TearDown() override {
    ZEMDebugDetach();
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\_ZEM");
    EmuFixture::TearDown();
  }
  void TraceWithMask(DWORD mask) {
    SetTraceValue("DebugMask", REG_DWORD, &mask, sizeof mask);
    ZEMDebugDetach();
    ZEMDebugAttach();
  }
  static std::string TraceFile() {
    auto host = lumora::HostPath(ZEMDebug().FileName());
    return host && std::filesystem::exists(*host) ? lumora::test::ReadHostFile(*host) : std::string();
  }
  // The lines one write adds to the trace.
  std::vector<std::string> LinesOf(BYTE code, WORD dtq, const std::vector<BYTE>& data) {
    const std::string before = TraceFile();
    EXPECT_TRUE(Flow(zsc::ZOP_WRITE, code, dtq, static_cast<DWORD>(data.size()), data.data()));
    const std::string added = TraceFile().substr(before.size());
    // The file is written in text mode: each line ends in CR LF there.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < added.size();) {
      std::size_t end = added.find('\n', at);
      if (end == std::string::npos) end = added.size();
      std::string line = added.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line + "\n");
      at = end + 1;
    }
    return lines;
  }
};

using Lines = std::vector<std::string>;

TEST_F(TraceRules, WritesThatLeaveTheCommonTracePattern) {
  const std::string kCmd = "==> SendVendorCmd return TRUE\n", kData = "==> SendVendorData return TRUE\n",
                    kEnd = "==> ==== End ==== return 1\n";
  const struct {
    const char* op;
    BYTE code;
    WORD dtq;
    DWORD length;
    Lines fromStart;   // the scan-control lines after the operation's start line
    Lines errorsOnly;  // everything the write traces with the error lines alone let through
  } cases[] = {
      // The dispatcher's end line is the only one.
      {"SendGammaTable_16x8_RGB", ZSCC_GAMMA_TABLE, zsc::kDtqGamma16x8, zsc::kGamma16x8Size,
       {kCmd, kData, kEnd}, {}},
      {"SendDebugOptions", ZSCC_DEBUG_OPTIONS, 1, zsc::kDebugOptionsSize,
       {kCmd, "==> Set DebugOption Data to FW\n", kData, kEnd, kEnd}, {}},
      {"SendMotorCurve", ZSCC_MOTOR_SETTING, 1, 64, {kCmd, "==> Set MotorCurve Data to FW\n", kData, kEnd, kEnd}, {}},
      {"SendMotorDescrip", ZSCC_MOTOR_SETTING, 2, zsc::kMotorDescriptionSize, {kCmd, kData, kEnd, kEnd}, {kCmd}},
      // The common pattern, for contrast.
      {"SendGammaTable_8x8_RGB", ZSCC_GAMMA_TABLE, zsc::kDtqGamma8x8, zsc::kGamma8x8Size, {kCmd, kData, kEnd, kEnd},
       {}},
  };
  for (const auto& c : cases) {
    const std::vector<BYTE> data(c.length, 0x5A);
    TraceWithMask(ZEM_CTRL);  // every scan-control line, no chip or USB line
    const Lines all = LinesOf(c.code, c.dtq, data);
    const std::string start = std::string("CZEMScanCtrl: ") + c.op + "==> #### Start #### \n";
    auto it = std::find(all.begin(), all.end(), start);
    ASSERT_NE(it, all.end()) << c.op;
    EXPECT_EQ(Lines(it + 1, all.end()), c.fromStart) << c.op;
    TraceWithMask(ZEM_ERROR);
    EXPECT_EQ(LinesOf(c.code, c.dtq, data), c.errorsOnly) << c.op;
  }
}

}  // namespace
}  // namespace zemtest
