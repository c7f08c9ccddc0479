/*
 * Checks the mirror, negative, turning, image type and exposure stages on images small enough to
 * work out by hand. A test builds a BlackboardRoot, hangs the stage on its slot and then sets
 * keys, either on the stage with PutValue or through a KeyWatcher or KeyProvider on the same slot.
 * Pixels mostly go through RunStage, which hands back the lines, the open status and the output
 * descriptor for comparison. Tests of commands and formats move no pixels and read the stage or
 * the keys back instead. The turning tests share the temporary directory, so the one that removes
 * it also puts it back.
 */
#include <gtest/gtest.h>

#include "pipeline/engine/keys.h"
#include "pipeline/stages/exposure_settings.h"
#include "pipeline/stages/imtyp.h"
#include "pipeline/stages/mirror.h"
#include "pipeline/stages/negative.h"
#include "pipeline/stages/rotate90.h"
#include "pipeline/stages/scan_control.h"
#include "post_chain.h"
#include "windows.h"

namespace {

// Pixel 0 is the top bit of the first byte, and only the pixels inside the width change places.
// With width 12, AB C is 1010 1011 1100; reversed it is 0011 1101 0101, so the bytes are 3D 50 and
// the four padding bits stay 0. With width 3, pixel 0 moves to pixel 2, so 0x80 becomes 0x20.
TEST(Tmirror, BilevelLinesMirrorTheirPixels) {
  const struct {
    LONG width;
    std::vector<BYTE> in, out;
  } cases[] = {
      {16, {0xC0, 0x00}, {0x00, 0x03}},
      {10, {0xC0, 0x00}, {0x00, 0xC0}},  // pixels 0 and 1 become 8 and 9, not the padding bits
      {3, {0x80}, {0x20}},
      {8, {0x01}, {0x80}},
      {12, {0xAB, 0xC0}, {0x3D, 0x50}},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> line = c.in;
    MirrorBilevelLine(line.data(), c.width);
    EXPECT_EQ(line, c.out) << "width " << c.width;
  }
}

TEST(Tmirror, SixteenBitLinesAndTheToggle) {
  BlackboardRoot root;
  Tmirror mirror(root.Slot());
  KeyWatcher watcher(root.Slot());
  StageRun run = RunStage(root.Slot(), mirror, kFormatGrey16, 5, {{1, 2, 3, 4, 5}});
  EXPECT_EQ(run.out[0], (std::vector<WORD>{1, 2, 3, 4, 5}));  // off by default
  watcher.Set(kMirror, 1);
  EXPECT_EQ(watcher.Get(kMirrorEffective), 1);
  run = RunStage(root.Slot(), mirror, kFormatGrey16, 5, {{1, 2, 3, 4, 5}});
  EXPECT_EQ(run.out[0], (std::vector<WORD>{5, 4, 3, 2, 1}));
  // Whole pixels change places, not samples: the triple 7 8 9 comes first but keeps its own order.
  // Reversing all nine words would swap red and blue.
  run = RunStage(root.Slot(), mirror, kFormatRgb16, 3, {{1, 2, 3, 4, 5, 6, 7, 8, 9}});
  EXPECT_EQ(run.out[0], (std::vector<WORD>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
  watcher.Set(kMirror, 1);  // an equal value does not toggle
  EXPECT_EQ(watcher.Get(kMirror), 1);
  // The mirror is still on here, so the 0 read next can only come from the restore command.
  watcher.Touch(kCmdRotateRestore20201);
  EXPECT_EQ(watcher.Get(kMirror), 0);
}

// The stage compares kInvert with the image's polarity and inverts each sample to 65535 - v when
// the two are equal, so 1000 becomes 64535. Both equal cases are run, 1 with 1 and 0 with 0, since
// a test of kInvert alone would pass the first and miss the second.
TEST(Tnegative, InvertsWhenInvertMatchesPolarity) {
  BlackboardRoot root;
  Tnegative negative(root.Slot());
  KeyWatcher keys(root.Slot());
  StageRun run = RunStage(root.Slot(), negative, kFormatGrey16, 3, {{0, 1000, 65535}});
  EXPECT_EQ(run.out[0], (std::vector<WORD>{0, 1000, 65535}));  // invert 0, polarity 1
  keys.Set(kInvert, 1);
  run = RunStage(root.Slot(), negative, kFormatGrey16, 3, {{0, 1000, 65535}});
  EXPECT_EQ(run.out[0], (std::vector<WORD>{65535, 64535, 0}));
  EXPECT_EQ(run.output.polarity, 1);
  // Polarity becomes 0 here, as the output descriptor confirms below, so a kInvert of 0 now
  // matches and the samples are inverted.
  keys.Set(kInvert2, 0);
  keys.Set(kInvert, 0);
  run = RunStage(root.Slot(), negative, kFormatRgb16, 1, {{1, 2, 3}});
  EXPECT_EQ(run.out[0], (std::vector<WORD>{65534, 65533, 65532}));
  EXPECT_EQ(run.output.polarity, 0);
}

// One turn: `width` counts pixels, a line holds one word per grey pixel, and the size of `out`
// also gives the line count expected in the output descriptor.
struct RotateCase {
  LONG rotation;
  LONG width, lines;
  Lines in, out;
};

// At 90 the first output line is the first input column read from the bottom up (9, 5, 1); at 270
// it is the last column read from the top down (4, 8, 12). The input is not square, so a mix-up of
// width and line count shows.
TEST(Trotate90, TurnsThroughTheMappedFile) {
  const Lines in4x3 = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  const RotateCase cases[] = {
      {90, 4, 3, in4x3, {{9, 5, 1}, {10, 6, 2}, {11, 7, 3}, {12, 8, 4}}},
      {270, 4, 3, in4x3, {{4, 8, 12}, {3, 7, 11}, {2, 6, 10}, {1, 5, 9}}},
      {180, 4, 3, in4x3, {{12, 11, 10, 9}, {8, 7, 6, 5}, {4, 3, 2, 1}}},
      {0, 4, 3, in4x3, in4x3},
      {0, 2, 1, {{1, 2}}, {{1, 2}}},  // an unturned image passes whatever its size
  };
  for (const RotateCase& c : cases) {
    BlackboardRoot root;
    Trotate90 rotate(root.Slot());
    rotate.PutValue(kRotation, c.rotation);
    const StageRun run = RunStage(root.Slot(), rotate, kFormatGrey16, c.width, c.in, 2);
    EXPECT_EQ(run.stOpen, 0) << c.rotation;
    EXPECT_EQ(run.out, c.out) << c.rotation;
    // The descriptor is read after the run and must already have the sides swapped: 4 by 3 turned
    // by 90 gives 4 lines, turned by 180 it keeps 3.
    EXPECT_EQ(rotate.OutputDescriptor()->lines, static_cast<LONG>(c.out.size())) << c.rotation;
    EXPECT_EQ(rotate.TemporaryFileName()[0], 0);
  }
}

TEST(Trotate90, ColourPixelsKeepTheirSamples) {
  BlackboardRoot root;
  Trotate90 rotate(root.Slot());
  rotate.PutValue(kRotation, 90);
  const Lines in = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}, {21, 22, 23, 24, 25, 26, 27, 28, 29}};
  const StageRun run = RunStage(root.Slot(), rotate, kFormatRgb16, 3, in);
  ASSERT_EQ(run.out.size(), 3u);
  EXPECT_EQ(run.out[0], (std::vector<WORD>{21, 22, 23, 11, 12, 13, 1, 2, 3}));
  EXPECT_EQ(run.output.width, 3);
  EXPECT_EQ(run.output.angle, 90);
}

// When a turn is impossible the stage must report an error, because an unturned image would not
// fit the size its descriptor announces. Two causes are tried: an image with too few lines, and a
// temporary file that cannot be created.
TEST(Trotate90, FailuresDoNotPassTheImageUnturned) {
  BlackboardRoot root;
  Trotate90 rotate(root.Slot());
  rotate.PutValue(kRotation, 90);
  StageRun run = RunStage(root.Slot(), rotate, kFormatGrey16, 4, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  EXPECT_EQ(run.stOpen, kStatusBadArgument);  // two lines cannot be turned
  // RemoveDirectoryA succeeds only on an empty directory, so this also requires that earlier turns
  // left no file behind.
  ASSERT_TRUE(RemoveDirectoryA("C:\\Windows\\Temp"));
  run = RunStage(root.Slot(), rotate, kFormatGrey16, 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  EXPECT_EQ(run.stOpen, kStatusNoTempFile);
  // The same failure is now driven by hand, because Read has to be called after a failed Open. It
  // must repeat the status of Open.
  TestSource source(root.Slot(), kFormatGrey16, 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  rotate.SetSource(&source);
  EXPECT_EQ(rotate.Open(), kStatusNoTempFile);
  ImageDescriptor desc = *rotate.OutputDescriptor();
  LineBuffer buffer(&desc);
  buffer.Reserve(3);
  LONG n = 3;
  EXPECT_EQ(rotate.Read(n, &buffer), kStatusNoTempFile);
  EXPECT_EQ(n, 3);  // untouched: nothing was delivered
  rotate.Close();
  // Later tests create their temporary files here, so the directory has to exist again.
  ASSERT_TRUE(CreateDirectoryA("C:\\Windows\\Temp", nullptr));
}

TEST(Trotate90, TheTemporaryFileLivesFromConfigureToClose) {
  BlackboardRoot root;
  Trotate90 rotate(root.Slot());
  rotate.PutValue(kRotation, 180);
  TestSource source(root.Slot(), kFormatGrey16, 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  rotate.SetSource(&source);
  ASSERT_EQ(rotate.Open(), 0);
  // The name is copied before Close, since the stage has an empty name once a run is over and the
  // file check after Close still needs it.
  const std::string name = rotate.TemporaryFileName();
  EXPECT_NE(name.find("\\kqd"), std::string::npos);
  EXPECT_NE(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(rotate.Close(), 0);
  EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Left and right step by 90 and wrap, so left from 0 gives 270 and right from 270 gives 0. A
// mirror toggle reverses the sense of a turn: 90 becomes 270, while 180 is its own opposite and
// raises no touch. A stored 135 is not a multiple of 90, so restoring it gives 90 and touches
// kRotateNotAligned once.
TEST(Trotate90, Commands) {
  const struct {
    LONG start, stored, command, rotation;
    int notAligned, rotationTouches;
  } cases[] = {
      {0, 0, kCmdRotateLeft, 270, 0, 0},       {270, 0, kCmdRotateRight, 0, 0, 0},
      {90, 0, kCmdMirrorToggle, 270, 0, 1},    {180, 0, kCmdMirrorToggle, 180, 0, 0},
      {0, 135, kCmdRotateRestore20197, 90, 1, 0}, {90, 0, kCmdRotateRestore20201, 0, 1, 0},
      {0, 270, kCmdRotateRestore20208, 270, 0, 0}, {0, 0, kCmdRotate180, 180, 0, 0},
  };
  for (const auto& c : cases) {
    BlackboardRoot root;
    Tmirror mirror(root.Slot());  // provides the mirror toggle
    Trotate90 rotate(root.Slot());
    KeyWatcher watcher(root.Slot());
    watcher.Watch(kRotateNotAligned);
    watcher.Watch(kRotation);
    // The watches are already set, yet most rows expect no touch of kRotation, so PutValue must
    // store the start angle silently.
    rotate.PutValue(kRotation, c.start);
    rotate.PutValue(kRotationStored, c.stored);
    watcher.Touch(c.command);
    EXPECT_EQ(rotate.Rotation(), c.rotation) << c.command;
    EXPECT_EQ(watcher.Count(kRotateNotAligned), c.notAligned) << c.command;
    EXPECT_EQ(watcher.Count(kRotation), c.rotationTouches) << c.command;
  }
}

// For data type 2 with high depth on, the source depth picks the format: 8 gives 16, 12 gives 17
// and 16 gives 19. With high depth off it falls back to 12. Types 0 and 1 give 12 here, even at
// depth 16 with high depth on.
TEST(Timtyp, ChoosesTheTargetFormat) {
  const struct {
    LONG dataType, depth;
    bool highDepth;
    LONG format;
  } cases[] = {
      {2, 8, true, 16}, {2, 8, false, 12}, {2, 12, true, 17}, {2, 16, true, 19}, {3, 8, true, 4},
      {3, 12, true, 7}, {4, 16, true, 9},  {4, 16, false, 0}, {0, 16, true, 12}, {1, 8, false, 12},
  };
  for (const auto& c : cases) {
    BlackboardRoot root;
    KeyProvider facade(root.Slot());
    facade.Give(kSourceDepth8, c.depth);
    facade.Give(kImtypParam, c.highDepth);
    Timtyp imtyp(root.Slot());
    imtyp.PutValue(kDataType, c.dataType);
    // The touch comes after the depth, the switch and the data type are in place, so a choice it
    // starts sees all three.
    facade.Touch(kImtypParam);
    EXPECT_EQ(imtyp.TargetFormat(), c.format) << c.dataType << " " << c.depth;
  }
  BlackboardRoot root;
  Timtyp imtyp(root.Slot());
  imtyp.SetTargetFormat(kFormatBilevel);
  imtyp.PutValue(kDataType, 2);
  imtyp.ChooseFormat();
  EXPECT_EQ(imtyp.TargetFormat(), kFormatBilevel);  // black and white is kept
}

// Data type 2 reduces each RGB pixel to its middle sample, so 1 2 3 4 5 6 becomes 2 5 with no
// averaging. Data type 3 lets all three samples through on the same stage.
TEST(Timtyp, GreyTargetTakesTheGreenSample) {
  BlackboardRoot root;
  Timtyp imtyp(root.Slot());
  imtyp.PutValue(kDataType, 2);
  StageRun run = RunStage(root.Slot(), imtyp, kFormatRgb16, 2, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
  EXPECT_EQ(run.output.format, kFormatGrey16);
  EXPECT_EQ(run.out, (Lines{{2, 5}, {8, 11}}));
  imtyp.PutValue(kDataType, 3);
  run = RunStage(root.Slot(), imtyp, kFormatRgb16, 1, {{1, 2, 3}});
  EXPECT_EQ(run.out, (Lines{{1, 2, 3}}));
}

// The offer rewrites the format in the scan control only when the control holds an encoded colour
// format and the target is 8, 10 or 12 bit grey. An unset target, a 16-bit grey target or a format
// that is not encoded leaves it alone.
TEST(Timtyp, OffersEncodedGreyForAnEncodedColourScanOfAGreyTarget) {
  const struct {
    LONG controlFormat, targetFormat, expected;
  } cases[] = {
      {kFormatRgb8Encoded, kFormatGrey8, kFormatGrey8Encoded},
      {kFormatRgb8Encoded, kFormatGrey10, kFormatGrey8Encoded},
      {kFormatRgb8Encoded, kFormatGrey12Msb, kFormatGrey8Encoded},
      {kFormatBgr8Encoded, kFormatGrey8, kFormatGrey8Encoded},
      {kFormatBgr8Encoded, kFormatGrey10, kFormatGrey8Encoded},
      {kFormatBgr8Encoded, kFormatGrey12Msb, kFormatGrey8Encoded},
      {kFormatRgb12Msb, kFormatGrey8, kFormatRgb12Msb},
      {kFormatRgb8Encoded, 0, kFormatRgb8Encoded},
      {kFormatRgb8Encoded, kFormatGrey16, kFormatRgb8Encoded},
  };
  BlackboardRoot root;
  Timtyp imtyp(root.Slot());
  for (const auto& c : cases) {
    TscanControl control;
    control.SetFormat(c.controlFormat);
    imtyp.SetTargetFormat(c.targetFormat);
    // The status is kStatusFailure even when the format was changed, so a caller has to look at
    // the control to learn the result.
    EXPECT_EQ(imtyp.OfferToScanner(&control), kStatusFailure) << c.controlFormat << " " << c.targetFormat;
    EXPECT_EQ(control.Format(), c.expected) << c.controlFormat << " " << c.targetFormat;
  }
  EXPECT_EQ(imtyp.OfferToScanner(nullptr), kStatusFailure);
  TscanControl control;
  EXPECT_EQ(control.Format(), 0);
  control.SetFormat(kFormatRgb8Encoded);
  control.Reset();
  EXPECT_EQ(control.Format(), 0);
}

// The steps run in order on one stage, and `rebuilds` is the running total. Only a change of a
// media switch asks for a new chain: setting kTransparencyScan to 1 twice counts once.
// kExposureAuto is a request, so writing 0 still reads back as 1.
TEST(TexposureSettings, MediaSwitchesAskForANewChain) {
  BlackboardRoot root;
  TexposureSettings settings(root.Slot());
  KeyWatcher watcher(root.Slot());
  watcher.Watch(kCmdRebuildChain);
  const struct {
    LONG key;
    LONGLONG value, read;
    int rebuilds;
  } steps[] = {
      {kTransparencyScan, 2, 1, 0},  // stored as 1, no new chain
      {kTransparencyScan, 0, 0, 1}, {kTransparencyScan, 1, 1, 2}, {kTransparencyScan, 1, 1, 2},
      {kNegativeFilm, 1, 1, 3},     {kNegativeFilm, 1, 1, 3},     {kExposureAuto, 0, 1, 3},
  };
  for (const auto& s : steps) {
    watcher.Set(s.key, s.value);
    EXPECT_EQ(watcher.Get(s.key), s.read) << s.key << " " << s.value;
    EXPECT_EQ(watcher.Count(kCmdRebuildChain), s.rebuilds) << s.key << " " << s.value;
  }
  // The key carries the address of the curve as an integer; writing 0 takes the curve away again.
  const BYTE curve[16] = {1, 2, 3};
  watcher.Set(kExposureCurve, reinterpret_cast<LONG_PTR>(curve));
  EXPECT_EQ(reinterpret_cast<const BYTE*>(watcher.Get(kExposureCurve))[2], 3);
  watcher.Set(kExposureCurve, 0);
  EXPECT_EQ(watcher.Get(kExposureCurve), 0);
  settings.Close();  // a request holds for one pass
  EXPECT_EQ(watcher.Get(kExposureAuto), 0);
}

}  // namespace
