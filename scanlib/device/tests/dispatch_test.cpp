// The dispatcher's rules: buffers, the device handle, refused routes and the
// answers it gives without the device while a scan runs.
#include <cstring>

#include "emu_fixture.h"

namespace zemtest {
namespace {

constexpr BYTE R = zsc::ZOP_READ, W = zsc::ZOP_WRITE, C = zsc::ZOP_COMMAND, Q = zsc::ZOP_INQUIRY;

// The routing flags and read state a request finds.
enum class State {
  kIdle,         // both flags set: requests go to the device
  kNoHandle,     // initialised, no device handle held
  kScanning,     // a started scan: the layer alone set, the device flag clear
  kScanningTray1,  // the same after a block for input tray 1
  kLayerOnly,    // the layer flag clear, no image read outstanding
  kLayerOnlyIdle,  // the layer flag clear, the read command still to send
};

struct RuleCase {
  const char* name;
  State state;
  BYTE op, code;
  WORD dtq;
  bool in, out;  // buffers given
  BOOL result;
  DWORD host;       // in the status
  DWORD lastError;  // of the object
  bool traffic;     // the device received a command
  int sensor = -1;  // bySensorStatus expected, or -1
  int lampOut = -1; // u32 at offsets 0 and 8 of the out-buffer, or -1
};

class DispatchRules : public EmuFixture, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(DispatchRules, AnswerAndDeviceTraffic) {
  const RuleCase& c = GetParam();
  if (c.state == State::kNoHandle) {
    ASSERT_TRUE(Flow(C, ZSCC_INITIALIZEDRIVER));
  } else {
    Connect();
  }
  if (c.state == State::kScanningTray1) {
    ScanParameterWIA block = HostBlock(135, 300, 300, 24, 750, 1200);
    ASSERT_TRUE(Flow(W, ZSCC_SCAN_PARAM, 1, sizeof block, &block));
  }
  switch (c.state) {
    case State::kScanning:
    case State::kScanningTray1: ctrl.SetFlag_CmdForFW(FALSE); break;
    case State::kLayerOnly: ctrl.SetFlag_CmdForNuvaro(FALSE), ctrl.m_bNeedSendReadScanCmd = 0; break;
    case State::kLayerOnlyIdle: ctrl.SetFlag_CmdForNuvaro(FALSE), ctrl.m_bNeedSendReadScanCmd = 1; break;
    default: break;
  }
  ctrl.m_dwLastError = 0;
  ForgetCommands();
  DWORD inBuf[4] = {1, 0, 0, 0};
  DWORD outBuf[64];
  std::memset(outBuf, 0xEE, sizeof outBuf);
  st = {};
  const BOOL result = Flow(c.op, c.code, c.dtq, 16, c.in ? inBuf : nullptr, c.out ? outBuf : nullptr);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(st.dwLastErr, c.host);
  EXPECT_EQ(ctrl.m_dwLastError, c.lastError);
  EXPECT_EQ(!NewCommands().empty(), c.traffic);
  if (c.sensor >= 0) {
    EXPECT_EQ(st.bySensorStatus, c.sensor);
  }
  if (c.lampOut >= 0) {
    EXPECT_EQ(outBuf[0], DWORD(c.lampOut));
    EXPECT_EQ(outBuf[2], DWORD(c.lampOut));
  }
  if (c.state == State::kLayerOnly && c.code == ZSCC_LAMP_STATE && c.op == R) {
    EXPECT_EQ(outBuf[0], 0xEEEEEEEEu) << "the read does nothing";
  }
}

constexpr DWORD kBadBuffer = 0x1009, kNoDevice = 0x1002, kNoRoute = 0x1001;
constexpr DWORD kNone = 0;

INSTANTIATE_TEST_SUITE_P(
    Rules, DispatchRules,
    ::testing::Values(
        // Buffer rules, before anything else.
        RuleCase{"WriteWithoutInBuffer", State::kIdle, W, ZSCC_LAMP_STATE, 1, false, false, FALSE, kBadBuffer,
                 kBadBuffer, false},
        RuleCase{"ReadWithoutOutBuffer", State::kIdle, R, ZSCC_LAMP_STATE, 1, false, false, FALSE, kBadBuffer,
                 kBadBuffer, false},
        RuleCase{"CommandWithABuffer", State::kIdle, C, ZSCC_PICK_MEDIA, 0, true, false, FALSE, kBadBuffer,
                 kBadBuffer, false},
        RuleCase{"InquiryWithABuffer", State::kIdle, Q, ZSCC_DEVICE_STATUS, 0, false, true, FALSE, kBadBuffer,
                 kBadBuffer, false},
        // Code 30 reads without an out-buffer: past the buffer rules to its (missing) route.
        RuleCase{"ButtonPollWithoutOutBuffer", State::kIdle, R, ZSCC_POLLING_BUTTON, 0, false, false, FALSE,
                 kNoRoute, kNoRoute, false},
        // The handle rule.
        RuleCase{"InitialiseWhileAHandleIsHeld", State::kIdle, C, ZSCC_INITIALIZEDRIVER, 0, false, false, FALSE,
                 kNoDevice, kNoDevice, false},
        RuleCase{"StatusWithoutAHandle", State::kNoHandle, Q, ZSCC_DEVICE_STATUS, 0, false, false, FALSE, kNoDevice,
                 kNoDevice, false},
        RuleCase{"TerminateWithoutAHandle", State::kNoHandle, C, ZSCC_TERMINATE_DRIVER, 0, false, false, TRUE, kNone,
                 kNone, false},
        // Refused routes answer FALSE with 0x1001 in the status too, code 27
        // included: a caller must not take a request nothing carried out as done.
        RuleCase{"StopPaperFeedHasNoRoute", State::kIdle, C, ZSCC_STOP_PAPER_FEED, 0, false, false, FALSE, kNoRoute,
                 kNoRoute, false},
        RuleCase{"WrongOp", State::kIdle, C, ZSCC_LAMP_STATE, 1, false, false, FALSE, kNoRoute, kNoRoute, false},
        RuleCase{"WrongQualifier", State::kIdle, R, ZSCC_LAMP_STATE, 3, false, true, FALSE, kNoRoute, kNoRoute,
                 false},
        // Combinations marked as not implemented keep TRUE and send nothing.
        RuleCase{"GammaReadQualifier2", State::kIdle, R, ZSCC_GAMMA_TABLE, 2, false, true, TRUE, kNone, kNone,
                 false},
        RuleCase{"GammaWriteQualifier0x15", State::kIdle, W, ZSCC_GAMMA_TABLE, 0x15, true, false, TRUE, kNone,
                 kNone, false},
        // Code 4.
        RuleCase{"StatusAsksTheDevice", State::kIdle, Q, ZSCC_DEVICE_STATUS, 0, false, false, TRUE, kNone, kNone,
                 true},
        RuleCase{"StatusDuringAScan", State::kScanning, Q, ZSCC_DEVICE_STATUS, 0, false, false, TRUE, kNone, kNone,
                 false, 0x02},
        RuleCase{"StatusDuringATray1Scan", State::kScanningTray1, Q, ZSCC_DEVICE_STATUS, 0, false, false, TRUE,
                 kNone, kNone, false, 0x10},
        RuleCase{"StatusWithAReadOutstanding", State::kLayerOnly, Q, ZSCC_DEVICE_STATUS, 0, false, false, TRUE,
                 kNone, kNone, false, 0x02},
        RuleCase{"StatusWithNoReadOutstanding", State::kLayerOnlyIdle, Q, ZSCC_DEVICE_STATUS, 0, false, false, TRUE,
                 kNone, kNone, true},
        // Code 22.
        RuleCase{"LampReadAsksTheDevice", State::kIdle, R, ZSCC_LAMP_STATE, 1, false, true, TRUE, kNone, kNone,
                 true},
        RuleCase{"LampReadDuringAScan", State::kScanning, R, ZSCC_LAMP_STATE, 1, false, true, TRUE, kNone, kNone,
                 false, -1, 1},
        RuleCase{"LampReadWithTheLayerFlagClear", State::kLayerOnly, R, ZSCC_LAMP_STATE, 1, false, true, TRUE, kNone,
                 kNone, false},
        RuleCase{"LampWriteDuringAScan", State::kScanning, W, ZSCC_LAMP_STATE, 1, true, false, TRUE, kNone, kNone,
                 false},
        RuleCase{"LampWriteWithTheLayerFlagClear", State::kLayerOnly, W, ZSCC_LAMP_STATE, 1, true, false, TRUE,
                 kNone, kNone, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zemtest
