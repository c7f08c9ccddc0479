// The image models: the post chain each media and data type gets, the
// stages a change of media makes and destroys, the model's keys, the
// clipping hooks and the first pull of an image.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/engine/keys.h"
#include "pipeline/models/c_image_model.h"
#include "pipeline/stages/bisel_sharp5.h"
#include "pipeline/stages/sharp_map.h"
#include "test_stages.h"
#include "vellux_test_support.h"

namespace {

// The first cast that fits wins, so a stage derived from another listed one would have to be
// tested before its base. A stage missing here shows up as "?" in the chain text and fails the
// comparison.
std::string NameOf(Transform* p) {
  if (dynamic_cast<TsharpListener*>(p)) return "listener";
  if (dynamic_cast<TbiselSharp5*>(p)) return "bisel";
  if (dynamic_cast<TsharpMap*>(p)) return "sharpmap";
  if (dynamic_cast<Tmirror*>(p)) return "mirror";
  if (dynamic_cast<TlinearizePrint*>(p)) return "linprint";
  if (dynamic_cast<TnegScanLinearize*>(p)) return "linneg";
  if (dynamic_cast<TtransparencyLinearize*>(p)) return "linslide";
  if (dynamic_cast<TmatrPrint*>(p)) return "matrprint";
  if (dynamic_cast<TmatrSlide*>(p)) return "matrslide";
  if (dynamic_cast<TmatrixSW*>(p)) return "matrixsw";
  if (dynamic_cast<TphotPrt*>(p)) return "photprt";
  if (dynamic_cast<TphotTransparency*>(p)) return "photslide";
  if (dynamic_cast<TphotNeg*>(p)) return "photneg";
  if (dynamic_cast<TexposureSettings*>(p)) return "exposure";
  if (dynamic_cast<TapplyStandardGamma*>(p)) return "gamma";
  if (dynamic_cast<ThistoTran*>(p)) return "histo";
  if (dynamic_cast<Timtyp*>(p)) return "imtyp";
  if (dynamic_cast<TpalDiffusion*>(p)) return "paldiff";
  if (dynamic_cast<Tthreshold*>(p)) return "threshold";
  if (dynamic_cast<TpaperInterImage*>(p)) return "interimage";
  if (dynamic_cast<Tnegative*>(p)) return "negative";
  return "?";
}

struct Built {
  std::string chain;
  cImageModel* pModel;
};

enum Media { kFlatbed, kSlide, kNegative };

// The post chain of a facade set to the media and data type.
class ChainFixture {
 public:
  // Initialize must come first, because it makes the model and the keys that the rest relies on.
  // With bBisel, two item properties select the alternative sharpening before a chain is built.
  explicit ChainFixture(std::map<LONG, LONGLONG> overrides = {}, bool bBisel = false) {
    EXPECT_EQ(m_engine.Initialize(), S_OK);
    if (bBisel) {
      TestProperties props = TestProperties::Item(3, 10, 10);
      std::array<BYTE, 40> defaults{};
      defaults[0] = 1;
      std::array<BYTE, 128> alternative{};
      alternative[2] = 1;
      props.Binary(71701, defaults);
      props.Binary(71716, alternative);
      m_engine.CopyItemPropertiesToKeys(&props);
    }
    // A KeyStore is made only when there are values to override; otherwise the engine's own
    // answers stand.
    if (!overrides.empty()) m_pStore = std::make_unique<KeyStore>(m_engine, std::move(overrides));
  }
  ~ChainFixture() {
    // The stages belong to the engine's model and outlive m_upstream, which is destroyed before
    // m_engine. They are unlinked first so that none is left pointing at it.
    for (Transform* p : Model()->PostChain()) p->Unlink();
  }
  // Sets the media and the data type as keys, rebuilds the post chain on m_upstream and returns
  // the stage names in order, separated by blanks. It may be called again on one fixture with
  // other media. It also checks both ends: the returned stage is the last of the chain, and the
  // first one reads from m_upstream.
  std::string Build(Media eMedia, LONG nDataType) {
    // Negative film counts as a transparency as well, so this switch is on for both film types and
    // kNegativeFilm tells them apart.
    m_engine.SetTransparency(FALSE, eMedia != kFlatbed);
    cCollaborator setter(m_engine.Root());
    setter.Set(kNegativeFilm, eMedia == kNegative);
    setter.Set(kDataType, nDataType);
    Transform* pLast = Model()->BuildPostChain(&m_upstream);
    std::string s;
    for (Transform* p : Model()->PostChain()) s += (s.empty() ? "" : " ") + NameOf(p);
    EXPECT_EQ(pLast, Model()->PostChain().back());
    EXPECT_EQ(Model()->PostChain().front()->Upstream(), &m_upstream);
    return s;
  }
  cImageModel* Model() { return static_cast<cImageModel*>(m_engine.Model()); }
  CVellux m_engine;
  // Declared after the engine and so destroyed before it; the destructor's unlinking relies on
  // that order.
  TransformHW m_upstream{nullptr};
  std::unique_ptr<KeyStore> m_pStore;
};

struct ChainCase {
  Media media;
  LONG dataType;
  const char* expected;  // between the listener and the negative stage
};

// Data type 0 ends in the threshold for all media, but type 1 does so only on the flatbed. Types 3
// and 4 end in paldiff. For slides the matrix stage is left out for types 1 and 2. For negatives
// exposure moves: type 0 has it before interimage and goes without gamma and histo, while types 1
// and 3 have it after matrixsw.
constexpr ChainCase kChains[] = {
    {kFlatbed, 0, "mirror matrprint imtyp sharpmap threshold"},
    {kFlatbed, 1, "mirror matrprint imtyp sharpmap threshold"},
    {kFlatbed, 2, "mirror linprint matrprint photprt exposure gamma histo imtyp sharpmap"},
    {kFlatbed, 3, "mirror linprint matrprint photprt exposure gamma histo imtyp sharpmap paldiff"},
    {kFlatbed, 4, "mirror linprint matrprint photprt exposure gamma histo imtyp sharpmap paldiff"},
    {kSlide, 0, "mirror linslide matrslide imtyp sharpmap threshold"},
    {kSlide, 1, "mirror linslide photslide exposure gamma histo imtyp sharpmap"},
    {kSlide, 2, "mirror linslide photslide exposure gamma histo imtyp sharpmap"},
    {kSlide, 3, "mirror linslide matrslide photslide exposure gamma histo imtyp sharpmap paldiff"},
    {kNegative, 0, "mirror linneg photneg exposure interimage matrixsw imtyp sharpmap threshold"},
    {kNegative, 1, "mirror linneg photneg interimage matrixsw exposure gamma histo imtyp sharpmap"},
    {kNegative, 3, "mirror linneg photneg interimage matrixsw exposure gamma histo imtyp sharpmap paldiff"},
};

// One fixture builds all the chains in turn, so the table also covers the passage from one media
// to the next, with stages left over from the chain before.
TEST(ImageModel, EachMediaAndDataTypeGetsItsPostChain) {
  ChainFixture f;
  for (const ChainCase& c : kChains) {
    EXPECT_EQ(f.Build(c.media, c.dataType), std::string("listener ") + c.expected + " negative")
        << "media " << c.media << " type " << c.dataType;
  }
}

// The alternative stage takes the place of sharpmap but sits near the head, right after the
// listener. With kSkipSharpen set both the listener and sharpmap are gone, since neither has work
// left.
TEST(ImageModel, AlternativeSharpeningFollowsTheListenerAndSkippingDropsBoth) {
  ChainFixture bisel({}, true);
  EXPECT_EQ(bisel.Build(kFlatbed, 3),
            "listener bisel mirror linprint matrprint photprt exposure gamma histo imtyp paldiff negative");
  ChainFixture skip(std::map<LONG, LONGLONG>{{kSkipSharpen, 1}});
  EXPECT_EQ(skip.Build(kFlatbed, 0), "mirror matrprint imtyp threshold negative");
  EXPECT_EQ(skip.Build(kSlide, 2), "mirror linslide photslide exposure gamma histo imtyp negative");
}

// The media stages exist only while their media is selected. The order slide, negative, flatbed
// makes each step drop one set and create another. The accessors are asked afresh after each
// build, because a pointer kept from before would refer to a destroyed stage.
TEST(ImageModel, AChangeOfMediaMakesAndDestroysTheMediaStages) {
  ChainFixture f;
  cImageModel* m = f.Model();
  f.Build(kSlide, 3);
  EXPECT_EQ(m->MatrPrint(), nullptr);
  EXPECT_EQ(m->PhotPrt(), nullptr);
  EXPECT_NE(m->MatrSlide(), nullptr);
  EXPECT_NE(m->PhotTransparency(), nullptr);
  f.Build(kNegative, 3);
  EXPECT_EQ(m->MatrSlide(), nullptr);
  EXPECT_EQ(m->PhotTransparency(), nullptr);
  EXPECT_NE(m->PhotNeg(), nullptr);
  EXPECT_NE(m->MatrixSW(), nullptr);
  f.Build(kFlatbed, 3);
  EXPECT_EQ(m->PhotNeg(), nullptr);
  EXPECT_EQ(m->MatrixSW(), nullptr);
  EXPECT_NE(m->MatrPrint(), nullptr);
  EXPECT_NE(m->PhotPrt(), nullptr);
}

TEST(ImageModel, ResolutionsProgressAndOptions) {
  CVellux engine;
  ASSERT_EQ(engine.Initialize(), S_OK);
  cCollaborator c(engine.Root());
  // Resolutions are clamped rather than refused: 5 is raised to 12, and 2000000 is cut to 999999.
  c.Set(kResolutionX, 5);
  c.Set(kScanResolution, 2000000);
  EXPECT_EQ(c.Get(kResolutionX), 12);
  EXPECT_EQ(c.Get(kScanResolution), 999999);
  EXPECT_EQ(c.Get(kPercentDone), 0);  // no image yet
  EXPECT_EQ(c.Get(kModelAlive), 1);
  c.Set(kOptAutoColor, 0x100);  // a value, not its low byte, says on
  EXPECT_EQ(c.Get(kOptAutoColor), 1);
  c.Set(kModelRecord24, 0);  // a null record is ignored
  EXPECT_EQ(c.Get(kModelRecord24), 0);
}

// Data types 3 and 4 give 0, type 0 takes kThresholdMode, and type 1 gives 1. Type 2 takes
// kThresholdParam, with 1 in place of a 0, so it gives 1 at first and 3 once the parameter is 3.
TEST(ImageModel, DataTypeSetsTheMatrixValue) {
  CVellux engine;
  ASSERT_EQ(engine.Initialize(), S_OK);
  // The matrix value starts at -1, which no case expects, so the 0 of the first case must really
  // have been written.
  KeyStore store(engine, {{kMatrixValue20165, -1}, {kThresholdParam, 0}, {kThresholdMode, 5}});
  cCollaborator c(engine.Root());
  const std::pair<LONG, LONGLONG> cases[] = {{3, 0}, {0, 5}, {2, 1}, {1, 1}, {4, 0}};
  for (const auto& [nType, llValue] : cases) {
    c.Set(kDataType, nType);
    EXPECT_EQ(store.m_values[kMatrixValue20165], llValue) << nType;
    EXPECT_EQ(engine.Model()->DataType(), nType);
  }
  store.m_values[kThresholdParam] = 3;
  c.Set(kDataType, 2);
  EXPECT_EQ(store.m_values[kMatrixValue20165], 3);
}

// Both automatic requests are pending when the scan starts, but the data type is grey, so only the
// exposure key is touched, and exactly once.
TEST(ImageModel, AGreyStartWithExposurePendingAsksForExposureOnly) {
  CVellux engine;
  ASSERT_EQ(engine.Initialize(), S_OK);
  KeyStore store(engine, {{kExposureAuto, 0}, {kColorAuto, 0}});
  cCollaborator c(engine.Root());
  c.Set(kDataType, 2);
  c.Touch(kReqAutoExposure);
  c.Touch(kReqAutoColor);
  engine.Model()->StartScan();
  EXPECT_EQ(store.m_touches[kExposureAuto], 1);
  EXPECT_EQ(store.m_touches[kColorAuto], 0);
  engine.Model()->CloseChain();
}

TEST(ImageModel, WithStatisticsOnADataTypeChangeTouchesTheAuxiliaryType) {
  struct AuxListener : cCollaborator {
    // Registering for the key in the constructor is what brings OnKeyChanged calls; the comparison
    // there counts no other key.
    explicit AuxListener(RootSlot* pRoot) : cCollaborator(pRoot) { Listen(kDataTypeAux); }
    void OnKeyChanged(LONG nKey) override { m_nTouches += nKey == kDataTypeAux; }
    int m_nTouches = 0;
  };
  for (const LONGLONG llStatistics : {1, 0}) {
    CVellux engine;
    ASSERT_EQ(engine.Initialize(), S_OK);
    KeyStore store(engine, {{kExposureFlag20039, llStatistics}});
    AuxListener listener(engine.Root());
    cCollaborator c(engine.Root());
    c.Set(kDataType, 2);
    // The data type also moves keys the model listens to, each a change of its own.
    if (llStatistics) {
      EXPECT_GE(listener.m_nTouches, 1);
    } else {
      EXPECT_EQ(listener.m_nTouches, 0);
    }
  }
}

// The query starts at the last stage of the chain and travels upstream. Once the negative stage is
// joined directly to the test source, the source's answer, 0, 1 or 7, must come back unchanged.
TEST(ImageModel, ASampleQueryAnswersWhatTheNegativeStageAnswers) {
  for (const StageStatus stSource : {StageStatus(0), StageStatus(1), StageStatus(7)}) {
    ChainFixture fixture;
    TestSource source(fixture.m_engine.Root(), kFormatRgb16, 1, {{0, 0, 0}});
    source.m_stMapSample = stSource;
    fixture.Build(kFlatbed, 3);
    SampleRecord record = {};
    // The mirror at the head of every chain answers 0 without asking.
    EXPECT_EQ(fixture.Model()->MapSampleThroughChain(&record), 0) << stSource;
    Transform* pNegative = fixture.Model()->PostChain().back();
    // This cuts the negative stage off from the rest of the chain, so the mirror can no longer
    // answer in its place.
    pNegative->SetSource(&source);
    EXPECT_EQ(fixture.Model()->MapSampleThroughChain(&record), stSource);
    // `source` is destroyed before the fixture, so the link to it has to go first. The fixture
    // unlinks the same stage again later, which must do no harm.
    pNegative->Unlink();
  }
}

// Suspending saves the two clip flags and sets them to 0. A second call saves those zeros over the
// first values, so the restore brings back 0 and not 1. Calls therefore have to come in pairs,
// without nesting.
TEST(ImageModel, SuspendingClippingTwiceAndRestoringOnceLeavesItOff) {
  CVellux engine;
  ASSERT_EQ(engine.Initialize(), S_OK);
  KeyStore store(engine, {{kClipFlag1, 1}, {kClipFlag2, 1}});
  engine.Model()->SuspendClip();
  engine.Model()->SuspendClip();
  engine.Model()->RestoreClip();
  EXPECT_EQ(store.m_values[kClipFlag1], 0);
  EXPECT_EQ(store.m_values[kClipFlag2], 0);
  // Now a single pair is tried with different flags, 0 and 1, to show that each flag gets its own
  // value back.
  store.m_values[kClipFlag2] = 1;
  engine.Model()->SuspendClip();
  EXPECT_EQ(store.m_values[kClipFlag2], 0);
  engine.Model()->RestoreClip();
  EXPECT_EQ(store.m_values[kClipFlag1], 0);
  EXPECT_EQ(store.m_values[kClipFlag2], 1);
}

// The item announces 3000 rows but only 1000 arrive. The first pull stops at half of those, 500,
// and the second takes the rest that is complete.
TEST(ImageModel, TheFirstPullTakesHalfTheRowsThenAllThatAreComplete) {
  EngineFixture f(TestProperties::Item(3, 4, 3000));
  const BmpImage image = MakeImage(4, 3000, 24, [](size_t x, LONG y) { return static_cast<BYTE>(x + static_cast<size_t>(y)); });
  const Bytes file = BmpBytes(image, 1000);
  CKQFilterStream* pStream = new CKQFilterStream;
  // The test holds its own reference to the stream until the Release at the end.
  pStream->AddRef();
  pStream->Reset(&f.engine);
  ULONG n = 0;
  // The first 54 bytes are the two BMP headers, 14 and 40 bytes, and are written apart from the
  // pixel rows.
  pStream->Write(file.data(), 54, &n);
  pStream->Write(file.data() + 54, static_cast<ULONG>(file.size() - 54), &n);
  ASSERT_EQ(f.engine.ProcessAvailable(), S_OK);
  EXPECT_EQ(f.engine.Model()->LinesDone(), 500);
  EXPECT_EQ(f.engine.Model()->LinesTotal(), 3000);
  ASSERT_EQ(f.engine.ProcessAvailable(), S_OK);
  EXPECT_EQ(pStream->BytesRead(), pStream->BytesWritten());  // every complete row went in
  // Rows read from the stream and lines finished are separate counts: all input has been taken
  // here, yet up to ten lines may still be on their way through the chain.
  EXPECT_GE(f.engine.Model()->LinesDone(), 990);
  EXPECT_LE(f.engine.Model()->LinesDone(), 1000);
  // The image is incomplete at this point, so it is aborted before the scan is ended, and the
  // stream is released while the engine it was given still exists.
  f.engine.Abort();
  f.engine.ScanEnd();
  pStream->Release();
}

}  // namespace
