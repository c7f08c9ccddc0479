// Status framing and every data-phase command, with raw command blocks.
#include <gtest/gtest.h>

#include "lumora/clock.h"
#include "lumora/sysroot.h"
#include "wire_harness.h"

namespace lumora::emu::test {
namespace {

using namespace zsc;

// Drives an emulated device with raw command blocks and checks the status, the data phase and the
// stored state behind each command. The fixture chains three members in declaration order, so the
// device exists before the pipe that refers to it and the pipe before the host. Control goes from
// the host through the pipe into the device; a status comes back, and for reads and writes a data
// phase follows or carries the payload. A test must drain what it asked for, since leftover bytes
// would be taken as the answer to the next command. The restart and timing tests build their own
// devices because they need other settings.
class DeviceTest : public ::testing::Test {
 protected:
  Device dev{Instant()};
  DevicePipe pipe{dev};
  Host host{pipe};
  bool NothingMore() { return !pipe.In(65536).has_value(); }
};

// One command block as it goes on the wire, with the error code its status must carry. The name
// appears in the failure message.
struct FramingCase {
  const char* name;
  std::uint8_t op, dtc;
  std::uint16_t dtq;
  std::uint32_t length, expected;
};

// The limits are probed one step outside: a read of 17 bytes from 0x11F0 would end at 0x1200, one
// past the last readable byte, while one byte at 0x11FF is accepted.
TEST_F(DeviceTest, EveryCommandAnswersOneStatusWithTheFirmwareCode) {
  const FramingCase cases[] = {
      {"device status", ZOP_INQUIRY, 2, 0, 0, 0},
      {"firmware status", ZOP_INQUIRY, 8, 0, 0, 0},
      {"inquiry with a qualifier", ZOP_INQUIRY, 2, 1, 0, kFwNotImplemented},
      {"inquiry with a length", ZOP_INQUIRY, 2, 0, 4, kFwRefused},
      {"unknown command", ZOP_COMMAND, 40, 0, 0, kFwNotImplemented},
      {"unknown operation", 0x33, 2, 0, 0, kFwNotImplemented},
      {"gamma qualifier 2", ZOP_WRITE, 12, 2, 768, kFwNotImplemented},
      {"abort, no job", ZOP_COMMAND, 7, 0, 0, 0},
      {"stop, no job", ZOP_COMMAND, 6, 0, 0, 0},
      {"eject, empty path", ZOP_COMMAND, 23, 0, 0, 0},
      {"start without a block", ZOP_COMMAND, 5, 0, 0, kFwRefused},
      {"capability of the wrong size", ZOP_READ, 1, 1, 27, kFwRefused},
      {"parameter block of the wrong size", ZOP_WRITE, 9, 1, 171, kFwRefused},
      {"unknown calibration set", ZOP_READ, 15, 0x13, 80, kFwNotImplemented},
      {"NVRAM past 0x11FF", ZOP_READ, 16, 0x11F0, 17, kFwRefused},
      {"NVRAM raw start at 0x200", ZOP_WRITE, 16, 0x1200, 1, kFwRefused},
      {"NVRAM below 0x1000", ZOP_READ, 16, 0x0FFF, 1, kFwNotImplemented},
      {"NVRAM last byte", ZOP_READ, 16, 0x11FF, 1, 0},
      {"panel of 6 bytes", ZOP_WRITE, 37, 1, 6, kFwRefused},
      {"image read without a job", ZOP_READ, 4, 2, 1000, kFwRefused},
  };
  // These commands are sent with neither qualifier nor length and must succeed even though no job
  // is running.
  for (std::uint8_t dtc : {21, 22, 24, 27, 28, 29}) {
    auto st = host.Command(ZOP_COMMAND, dtc);
    ASSERT_TRUE(st) << int(dtc);
    EXPECT_EQ(st->dwLastErr, 0u) << "bare command " << int(dtc);
    EXPECT_TRUE(NothingMore());
  }
  // The cases share one device, so a case that left a byte in the pipe would upset the next. The
  // check at the end of each round keeps them independent.
  for (const auto& c : cases) {
    auto st = host.Command(c.op, c.dtc, c.dtq, c.length);
    ASSERT_TRUE(st) << c.name;
    EXPECT_EQ(st->dwLastErr, c.expected) << c.name;
    // A refused image read still sends a block status after the command status, with the same code
    // in both. It has to be read here, or the check for leftovers below would find it.
    if (c.op == ZOP_READ && c.dtc == 4) {
      EXPECT_EQ(host.Status16()->dwLastErr, c.expected) << "block status after";
    }
    // An accepted read owes its data phase, so it is drained before the pipe is checked. The last
    // NVRAM byte is the one case that gets here.
    if (c.op == ZOP_READ && !c.expected) pipe.In(c.length);
    EXPECT_TRUE(NothingMore()) << c.name;
  }
  // A refusal of a WRITE expects the next command block, not its data phase.
  ASSERT_EQ(host.Command(ZOP_WRITE, 13, 1, 51)->dwLastErr, kFwRefused);
  // The matrix takes 52 bytes, so the announced 51 were refused. Had the device gone on waiting
  // for them, it would swallow this inquiry as data and no status would come.
  EXPECT_EQ(host.Inquiry()->dwLastErr, 0u);
}

// The blocks go out through the pipe directly, because the host helper builds well-formed ones.
// The status is then fetched by hand, and each refusal still has to produce one.
TEST_F(DeviceTest, MalformedBlocksAreRefusedAndLogged) {
  Bytes bad = CommandBlock(ZOP_INQUIRY, 2, 0, 0);
  bad[1] = 3;  // signature
  ASSERT_TRUE(pipe.Out(bad));
  EXPECT_EQ(host.Status16()->dwLastErr, kFwBadBlock);
  // Built afresh so that the reserved byte is the single fault; the altered signature would
  // otherwise cause the refusal again.
  bad = CommandBlock(ZOP_INQUIRY, 2, 0, 0);
  bad[5] = 1;  // reserved byte
  ASSERT_TRUE(pipe.Out(bad));
  EXPECT_EQ(host.Status16()->dwLastErr, kFwBadBlock);
  ASSERT_TRUE(pipe.Out(Bytes(15, 0)));
  EXPECT_EQ(host.Status16()->dwLastErr, kFwBadBlock);
  // A lower bound, because the log may hold other entries besides the three refusals.
  EXPECT_GE(dev.State().log.size(), 3u);
}

// A read that the device must accept, given by its type code, qualifier and announced length.
struct ReadCase {
  std::uint8_t dtc;
  std::uint16_t dtq;
  std::uint32_t length;
};

// Covers both fixed-size records and transfers whose length the host chooses, from one byte up to
// the gamma table of 0x30000 bytes, which is three channels of 65536 entries.
TEST_F(DeviceTest, ReadsSendExactlyTheAnnouncedLength) {
  const ReadCase cases[] = {
      {1, 1, 28},       {9, 1, 172},  {10, 1, 24},    {11, 1, 20},  {12, 1, 0x30000}, {12, 0x11, 768},
      {13, 1, 52},      {14, 1, 24},  {14, 4, 24},    {15, 0x52, 80}, {16, 0x1000, 512}, {16, 0x1108, 8},
      {17, 1, 100},     {17, 2, 4},   {20, 1, 16},    {20, 2, 16},  {30, 0x11, 1},    {31, 0x21, 300},
      {34, 0x42, 10},   {34, 1, 16},  {36, 0x12, 7},  {8, 1, 1000}, {8, 0x12, 5},     {3, 3, 20000},
  };
  for (const auto& c : cases) {
    auto data = host.Read(c.dtc, c.dtq, c.length);
    ASSERT_TRUE(data) << "DTC " << int(c.dtc) << " DTQ " << c.dtq;
    EXPECT_EQ(data->size(), c.length);
    // The size check cannot see bytes sent beyond the announced length; they would still be
    // waiting in the pipe and show up here.
    EXPECT_TRUE(NothingMore()) << "DTC " << int(c.dtc);
  }
  // A READ of length 0 has no data phase.
  ASSERT_TRUE(host.Read(16, 0x1000, 0));
  EXPECT_TRUE(NothingMore());
}

// Writes a record, reads it back under the same codes and compares. The first group is stored byte
// for byte; the later ones are records the device interprets, where the readback may differ from
// what was sent.
TEST_F(DeviceTest, RecordsReadBackAsWritten) {
  struct Case {
    std::uint8_t dtc;
    std::uint16_t dtq;
    std::uint32_t length;
  } opaque[] = {{10, 1, 24}, {11, 1, 20}, {14, 2, 24}, {17, 1, 9}, {17, 2, 4}, {34, 1, 16}, {30, 0x31, 1}, {20, 2, 16}};
  for (const auto& c : opaque) {
    Bytes data(c.length);
    // The pattern depends on both the record and the position, for example 10, 17, 24 for type 10,
    // so a shifted or mixed-up record does not compare equal.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(c.dtc + i * 7);
    ASSERT_EQ(host.Write(c.dtc, c.dtq, data), 0u);
    EXPECT_EQ(host.Read(c.dtc, c.dtq, c.length), data) << "DTC " << int(c.dtc);
  }
  // Firmware images are discarded and read as zeros.
  ASSERT_EQ(host.Write(8, 2, Bytes(64, 0xAB)), 0u);
  EXPECT_EQ(host.Read(8, 2, 64), Bytes(64, 0));
  // The matrix, and a shift the firmware cannot take, which is not stored.
  ZSC_RGBMatrix m{};
  // With a shift of 10, a coefficient of 1024 stands for 1.0. Indices 2, 4 and 6 are the other
  // diagonal, so this matrix swaps the first and third channel, which a default identity could not
  // imitate.
  m.lCoef[2] = m.lCoef[4] = m.lCoef[6] = 1024;
  m.lShift = 10;
  Bytes mb(52);
  std::memcpy(mb.data(), &m, 52);
  ASSERT_EQ(host.Write(13, 1, mb), 0u);
  Bytes badShift = mb;
  // Byte 48 of the 52 is the low byte of the shift. The write is still answered with 0, so the
  // readback is what reveals that the record was dropped.
  badShift[48] = 31;
  ASSERT_EQ(host.Write(13, 1, badShift), 0u);
  EXPECT_EQ(host.Read(13, 1, 52), mb);
  // Calibration: only the switches of a write are taken, the gains stay.
  Bytes cal(80, 0);
  // Bytes 16 to 19 are the switches. One is left on so that the readback can tell a stored pattern
  // from a block of equal values.
  cal[16] = 0, cal[17] = 0, cal[18] = 1, cal[19] = 0;
  ASSERT_EQ(host.Write(15, 0x21, cal), 0u);
  auto back = host.Read(15, 0x21, 80);
  // Zeros were sent for these gains, yet 0x80 comes back, which shows that the write did not touch
  // them.
  EXPECT_EQ(Bytes(back->begin() + 4, back->begin() + 7), Bytes({0x80, 0x80, 0x80}));
  EXPECT_EQ(Bytes(back->begin() + 16, back->begin() + 20), Bytes({0, 0, 1, 0}));
  // Gamma in the 768 form reads back in both forms.
  Bytes g(768);
  // A falling ramp, 255 down to 0, repeated for each of the three channels of 256 entries.
  for (int i = 0; i < 768; ++i) g[i] = static_cast<std::uint8_t>(255 - i % 256);
  ASSERT_EQ(host.Write(12, 0x11, g), 0u);
  EXPECT_EQ(host.Read(12, 0x11, 768), g);
  auto g16 = host.Read(12, 1, 0x30000);
  // The long form has 65536 entries per channel, so offset 0x10000 starts the second one. Entry
  // 0x1234 takes its value from the short table at the high byte of the index, 0x12, which gives
  // 255 - 18 = 237.
  EXPECT_EQ((*g16)[0x10000 + 0x1234], 255 - 0x12);
  // The lamp: on, warm at once at instant speed, off.
  ASSERT_EQ(host.Write(20, 1, Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0u);
  auto lamp = host.Read(20, 1, 16);
  EXPECT_EQ((*lamp)[0], 1);
  // Byte 8 was written as 0, so the 1 comes from the device reporting a warm lamp and is not an
  // echo of the record.
  EXPECT_EQ((*lamp)[8], 1);
  ASSERT_EQ(host.Write(20, 1, Bytes(16, 0)), 0u);
  EXPECT_EQ(host.Read(20, 1, 16), Bytes(16, 0));
}

// The reply is seven 32-bit words, of which word 4 holds the firmware version and the others are
// zero.
TEST_F(DeviceTest, CapabilityReplyCarriesTheFirmwareWord) {
  auto cap = host.Read(1, 1, 28);
  std::uint32_t words[7];
  std::memcpy(words, cap->data(), 28);
  EXPECT_EQ(words[4], 0x0CAA4128u);
  // The number agrees with nine bits of the word from bit 13 up: 0x0CAA4128 shifted right by 13
  // and masked with 0x1FF is 338.
  EXPECT_EQ(FirmwareVersionNumber(words[4]), 338u);
  for (int i : {0, 1, 2, 3, 5, 6}) EXPECT_EQ(words[i], 0u);
  // The version is changed on a live device, and the next capability read has to show it without a
  // restart.
  dev.SetFirmwareVersion(0x0C8C6128);
  std::memcpy(words, host.Read(1, 1, 28)->data(), 28);
  EXPECT_EQ(FirmwareVersionNumber(words[4]), 99u);
}

// The qualifier is the NVRAM address, with 0x1000 as the first byte, so offset 0x40 in this buffer
// is address 0x1040.
TEST_F(DeviceTest, NvramIsSeededAndWritesCommitWithOneBusyAnswer) {
  auto nv = host.Read(16, 0x1000, 512);
  // Little-endian, these four bytes are 0x05DC, or 1500.
  EXPECT_EQ(Bytes(nv->begin(), nv->begin() + 4), Bytes({0xDC, 0x05, 0, 0}));
  EXPECT_EQ(std::string(nv->begin() + 0x19, nv->begin() + 0x24), "LUMORA 5130");
  EXPECT_EQ(Bytes(nv->begin() + 0x40, nv->begin() + 0x42), Bytes({2, 0}));
  EXPECT_EQ(Bytes(nv->begin() + 0x108, nv->begin() + 0x110), Bytes({0x14, 0, 0xF7, 0xFF, 0x5F, 0, 0x32, 0}));
  EXPECT_EQ(host.Inquiry()->byPageCountCase, 0) << "a read is not busy";
  ASSERT_EQ(host.Write(16, 0x104D, Bytes{1}), 0u);
  // The commit keeps the device busy for exactly one status answer. The two inquiries therefore
  // must stay in this order with none in between, as each answer uses up part of the busy period.
  EXPECT_NE(host.Inquiry()->byPageCountCase, 0);
  EXPECT_EQ(host.Inquiry()->byPageCountCase, 0);
  EXPECT_EQ(host.Read(16, 0x104D, 1), Bytes{1});
  // A zero-length write moves nothing and still takes its empty data phase.
  ASSERT_EQ(host.Write(16, 0x1000, Bytes{}), 0u);
  EXPECT_EQ(host.Read(16, 0x1000, 4), Bytes({0xDC, 0x05, 0, 0}));
}

// Two devices share one state path, one after the other. The inner scope destroys the first before
// the second is built from the same settings.
TEST(DeviceState, NvramAndCalibrationSurviveARestart) {
  Settings s = Instant();
  s.statePath = SystemRoot() / "devices" / "restart.state";
  {
    Device d(s);
    DevicePipe p(d);
    Host h(p);
    ASSERT_EQ(h.Write(16, 0x1028, Bytes{9, 8, 7, 6}), 0u);
    Bytes cal(80, 0);
    ASSERT_EQ(h.Write(15, 0x52, cal), 0u);
  }
  Device d(s);
  DevicePipe p(d);
  Host h(p);
  EXPECT_EQ(h.Read(16, 0x1028, 4), Bytes({9, 8, 7, 6}));
  EXPECT_EQ((*h.Read(15, 0x52, 80))[16], 0);
  // The neighbouring calibration set was not written and keeps its switch on, so the saved zero
  // belongs to set 0x52 alone.
  EXPECT_EQ((*h.Read(15, 0x51, 80))[16], 1);
  Settings erased = Instant();
  // With this setting the NVRAM reads as 0xFF instead of the seeded values.
  erased.erasedNvram = true;
  Device e(erased);
  DevicePipe pe(e);
  Host he(pe);
  EXPECT_EQ(he.Read(16, 0x1000, 4), Bytes(4, 0xFF));
}

// The panel number comes back in the field that block statuses use for the line case. The
// five-byte form is 0xFA, 1, number, check, 0xFD, where the check is the sum of the two bytes
// before it modulo 256: 1 + 0x0C is 0x0D, and 1 + 0xFF wraps to 0.
TEST_F(DeviceTest, PanelWritesSetTheNumberInStatusByte8) {
  struct Case {
    Bytes data;
    std::uint8_t shown;
  } cases[] = {
      {{7, 0, 0, 0}, 7},
      {{0x2C, 0x01, 0, 0}, 44},  // 300 kept as one byte
      {{0xFA, 0x01, 0x0C, 0x0D, 0xFD}, 12},
      {{0xFA, 0x01, 0xFF, 0x00, 0xFD}, 255},
      {{0xFA, 0x01, 0x05, 0x07, 0xFD}, 255},  // bad check byte: refused, number kept
      {{0xFB, 0x01, 0x05, 0x06, 0xFD}, 255},
      {{0xFA, 0x01, 0x00, 0x01, 0xFD}, 0},
  };
  EXPECT_EQ(host.Inquiry()->byBlockLineCase, 1) << "seed";
  // Order matters: the two malformed packets are expected to show 255 because the case before them
  // set it. Their writes are still answered with 0.
  for (const auto& c : cases) {
    ASSERT_EQ(host.Write(37, 1, c.data), 0u);
    EXPECT_EQ(host.Inquiry()->byBlockLineCase, c.shown);
  }
}

// Here a busy period is measured in status answers, not in time. Each loop reads inquiries until
// the first one that is not busy, so the count is the length of the period.
TEST_F(DeviceTest, BusyPeriodsCountStatusAnswers) {
  dev.SetBusyAnswers(3);
  ASSERT_EQ(host.Write(9, 1, ToBytes(MakeBlock(7, 300, 24, 100))), 0u);
  ASSERT_EQ(host.Command(ZOP_COMMAND, 5)->dwLastErr, 0u);
  int busy = 0;
  while (host.Inquiry()->byPageCountCase) ++busy;
  EXPECT_EQ(busy, 3);
  ASSERT_EQ(host.Command(ZOP_COMMAND, 6)->dwLastErr, 0u);
  // The start's busy period was used up above, so these three answers belong to the stop.
  busy = 0;
  while (host.Inquiry()->byPageCountCase) ++busy;
  EXPECT_EQ(busy, 3);
  // Replaces the usual three answers with 50 for the next command that makes the device busy.
  dev.InjectLongBusy(0, 50);
  ASSERT_EQ(host.Command(ZOP_COMMAND, 23)->dwLastErr, 0u);
  busy = 0;
  while (host.Inquiry()->byPageCountCase) ++busy;
  EXPECT_EQ(busy, 50);
}

// Speed multiplies durations, so a smaller value makes the device faster. The default settings are
// used here because the instant ones would leave no period to measure.
TEST(DeviceBusy, TimedBusyFollowsTheClockAndSpeed) {
  clock::UseTestClock();
  Settings s;
  s.speed = 0.5;
  Device d(s);
  DevicePipe p(d);
  Host h(p);
  ASSERT_EQ(h.Command(ZOP_COMMAND, 23)->dwLastErr, 0u);  // eject: 1 s, scaled to 500 ms
  EXPECT_NE(h.Inquiry()->byPageCountCase, 0);
  // The test clock moves when told to: 480 ms lies just inside the 500 ms period, and the further
  // 30 ms reach 510, just past it.
  clock::AdvanceMs(480);
  EXPECT_NE(h.Inquiry()->byPageCountCase, 0);
  clock::AdvanceMs(30);
  EXPECT_EQ(h.Inquiry()->byPageCountCase, 0);
}

}  // namespace
}  // namespace lumora::emu::test
