// The interrupt pipe and the button byte.
#include <gtest/gtest.h>

#include "lumora/clock.h"
#include "wire_harness.h"

namespace lumora::emu::test {
namespace {

// Checks the events a device queues for the interrupt pipe when buttons are pressed or the panel
// changes, along with the button byte in the status reply. Events are taken straight from the
// device through this helper, which expects a packet to be waiting, while the button state is read
// by an inquiry over the bulk pipe. An empty queue answers with a NAK, which the tests use to
// prove that nothing more was sent.
Bytes Next(Device& d) {
  Bytes p;
  EXPECT_EQ(d.NextEventPacket(&p), Xfer::kOk);
  return p;
}

TEST(Events, ButtonsQueueOnePacketPerModeAndShowInStatusByte5) {
  struct Case {
    int mode;
    std::uint8_t code;  // byte 0 for button 2
  } cases[] = {{1, 2}, {2, 4}, {3, 4}, {4, 3}};
  for (const auto& c : cases) {
    Settings s;
    s.speed = 0;
    s.buttonMode = c.mode;
    Device d(s);
    DevicePipe p(d);
    Host h(p);
    d.PressButton(2);
    EXPECT_EQ(Next(d), Bytes({c.code, 0, 0, 0, 0, 0, 0, 0})) << "mode " << c.mode;
    Bytes none;
    EXPECT_EQ(d.NextEventPacket(&none), Xfer::kNak);
    // The byte is a bit mask: button 2 sets bit 2, which is 4, and button 0 sets bit 0.
    EXPECT_EQ(h.Inquiry()->byButtonStatus, 4);
    d.ReleaseButton(2);
    EXPECT_EQ(h.Inquiry()->byButtonStatus, 0);
  }
}

TEST(Events, PressesEndAfterTwoScaledSeconds) {
  clock::UseTestClock();
  Device d;
  DevicePipe p(d);
  Host h(p);
  d.PressButton(0);
  // The press is still held at 1990 ms and has ended at 2010 ms, without a release.
  clock::AdvanceMs(1990);
  EXPECT_EQ(h.Inquiry()->byButtonStatus, 1);
  clock::AdvanceMs(20);
  EXPECT_EQ(h.Inquiry()->byButtonStatus, 0);
}

TEST(Events, PacketSizesSplitAnEventBlock) {
  struct Case {
    std::uint16_t packet, block;
    std::vector<Bytes> packets;
  } cases[] = {
      {8, 0, {{0x80, 5, 'R', 'E', 'A', 'D', 'Y', 0}}},
      {4, 8, {{0x80, 5, 'R', 'E'}, {'A', 'D', 'Y', 0}}},
      {1, 0, {{0x80}}},
      {0, 0, {{}}},
  };
  // A block size of 0 gives a single packet, cut to the packet size, while a block of 8 in packets
  // of 4 is sent as two. A packet size of 0 still yields one empty packet.
  for (const auto& c : cases) {
    Settings s;
    s.packetSize = c.packet;
    s.eventBlockSize = c.block;
    Device d(s);
    d.SendPanelText("READY");
    for (const auto& want : c.packets) EXPECT_EQ(Next(d), want) << "packet size " << c.packet;
    Bytes none;
    EXPECT_EQ(d.NextEventPacket(&none), Xfer::kNak);
  }
}

TEST(Events, PanelNumberAsTextAndAnUnreadPacketComesBack) {
  Settings s;
  s.panelTextEvents = true;
  Device d(s);
  d.SetPanel(7);
  Bytes p = Next(d);
  EXPECT_EQ(p, Bytes({0x80, 2, '0', '7', 0, 0, 0, 0}));
  d.UnreadEventPacket(p);
  EXPECT_EQ(Next(d), p);
  // Nothing is read during these 40 presses, so the queue overflows and keeps 32.
  for (int i = 0; i < 40; ++i) d.PressButton(i % 6);
  int queued = 0;
  Bytes any;
  while (d.NextEventPacket(&any) == Xfer::kOk) ++queued;
  EXPECT_EQ(queued, 32) << "the oldest events are dropped";
}

}  // namespace
}  // namespace lumora::emu::test
