// The base of the automatic exposure and colour analysers: the statistics of
// a pass (three 4096-bin histograms, the brightest and darkest colours), the
// user-facing tone values and colour casts, saving and restoring them, and the
// conversion between a cast vector and per-channel target levels.
#pragma once

#include <memory>

#include "pipeline/analysis/rgb_list.h"
#include "pipeline/engine/blackboard.h"
#include "pipeline/stages/histogram.h"
#include "pipeline/stages/tonemap.h"

// A colour cast: (0, 0) is none; the length is at most 1.
struct CAST_VECTOR {
  double x;
  double y;
};

enum : LONG { kCastHighlight = 0, kCastMidtone = 1, kCastShadow = 2 };
enum : LONG { kAnalyseAll = 0, kAnalyseTone = 1, kAnalyseColor = 2 };

class TautoAnalysis : public cCollaborator {
 public:
  explicit TautoAnalysis(RootSlot* pRoot);
  ~TautoAnalysis() override;

  virtual void ResetStatistics() = 0;
  virtual void ResetCurves();
  virtual void ResetTone();
  virtual void RestoreTone();
  virtual void RestoreCurves();
  virtual void Analyse(LONG nMode) = 0;
  virtual void Rebuild() = 0;
  virtual void Reserved() {}
  virtual void SaveCurrent();
  // The three maps the photo stage applies (red, green, blue) and the map
  // for one-sample data; none when a map could not be made.
  virtual Ttonemap* ChannelCurve(int nChannel) = 0;
  virtual Ttonemap* CommonCurve() = 0;

  // Counts the colour in the histograms, takes it into the brightest list
  // when it beats the threshold (and no channel is above the cap) and offers
  // it to the darkest list.
  void AddSample(WORD r, WORD g, WORD b) {
    m_histRed.Add(r >> 4);
    m_histGreen.Add(g >> 4);
    m_histBlue.Add(b >> 4);
    if (m_pBright->Takes(r, g, b)) m_pBright->Insert(r, g, b);
    m_pDark->Offer(r, g, b);
  }

  // AddSample for n pixels `nStep` samples apart (3 for colour, whose
  // samples are red, green, blue; 1 for grey, counted in all three). The
  // loop keeps the bins and the list thresholds at hand.
  void AddSamples(const WORD* p, LONG n, int nStep) {
    LONG* pRed = m_histRed.Bins();
    LONG* pGreen = m_histGreen.Bins();
    LONG* pBlue = m_histBlue.Bins();
    if (!pRed || !pGreen || !pBlue || m_histRed.BinCount() < 4096 || m_histGreen.BinCount() < 4096 ||
        m_histBlue.BinCount() < 4096) {
      for (LONG x = 0; x < n; ++x, p += nStep) AddSample(p[0], p[nStep == 3 ? 1 : 0], p[nStep == 3 ? 2 : 0]);
      return;
    }
    const int g = nStep == 3 ? 1 : 0, b = nStep == 3 ? 2 : 0;
    LONG nBright = m_pBright->Threshold(), nDark = m_pDark->Threshold();
    for (LONG x = 0; x < n; ++x, p += nStep) {
      const WORD wr = p[0], wg = p[g], wb = p[b];
      ++pRed[wr >> 4];
      ++pGreen[wg >> 4];
      ++pBlue[wb >> 4];
      const LONG s = wr + wg + wb;
      if (s > nBright && m_pBright->Takes(wr, wg, wb)) {
        m_pBright->Insert(wr, wg, wb);
        nBright = m_pBright->Threshold();
      }
      if (s < nDark) {
        m_pDark->Insert(wr, wg, wb);
        nDark = m_pDark->Threshold();
      }
    }
  }

  void SetHighlight(SHORT v);
  void SetShadow(SHORT v);
  void SetMidtone(SHORT v);
  SHORT GetHighlight() const { return m_nHighlight; }
  SHORT GetShadow() const { return m_nShadow; }
  SHORT GetMidtone() const { return m_nMidtone; }
  CAST_VECTOR GetCast(LONG nIndex) const { return m_aCast[CastSlot(nIndex)]; }
  // Shortens a vector longer than 1, stores it and writes it back.
  void SetCast(LONG nIndex, CAST_VECTOR* pCast);
  void SetColorCorrection(BYTE b);
  void SetGreyImage(BYTE b);
  bool IsColorCorrection() const { return m_bColorCorrection != 0; }
  bool IsGreyImage() const { return m_bGreyImage != 0; }
  bool IsChanged() const { return m_bChanged != 0; }
  LONG AnalysisMode() const { return m_nAnalysisMode; }

  // -log10(max(v, 1) / 65535).
  static double Density(double v);
  // The cast k as target levels of the three channels, with strength s_k.
  void CastToLevels(LONG k, CAST_VECTOR cast);
  // The target levels of cast k back as its vector.
  void LevelsToCast(LONG k);
  void SetStrengths(double s0, double s1, double s2);
  // Target level of channel c for cast k: highlight (white) levels, midtone
  // levels (gamma factors around 32768), shadow (black) levels.
  LONG Level(LONG k, int c) const { return m_anLevel[CastSlot(k)][c]; }
  void SetLevel(LONG k, int c, LONG v) { m_anLevel[CastSlot(k)][c] = v; }

  const Histogram& RedHistogram() const { return m_histRed; }
  const Histogram& GreenHistogram() const { return m_histGreen; }
  const Histogram& BlueHistogram() const { return m_histBlue; }
  TrgbMaxList& BrightList() { return *m_pBright; }
  TrgbMinList& DarkList() { return *m_pDark; }

 protected:
  static LONG CastSlot(LONG nIndex) { return nIndex == kCastHighlight || nIndex == kCastShadow ? nIndex : kCastMidtone; }
  static SHORT ClampTone(LONG v) { return static_cast<SHORT>(v < -100 ? -100 : v > 100 ? 100 : v); }
  const Histogram* Channel(int c) const { return c == 0 ? &m_histRed : c == 1 ? &m_histGreen : &m_histBlue; }
  void ClearHistograms();
  // The frame of every Analyse: remember the settings, and afterwards put
  // back those the mode leaves alone (the casts for tone only, the tone
  // values for colour only).
  void RememberSettings();
  void KeepUnanalysed(LONG nMode);
  // Set by the subclass: the lists AddSample feeds.
  void SetLists(TrgbMaxList* pBright, TrgbMinList* pDark) {
    m_pBright = pBright;
    m_pDark = pDark;
  }

  Histogram m_histRed;
  Histogram m_histGreen;
  Histogram m_histBlue;
  SHORT m_nHighlight = 0;
  SHORT m_nShadow = 0;
  SHORT m_nMidtone = 0;
  CAST_VECTOR m_aCast[3] = {};
  BYTE m_bChanged = 1;
  BYTE m_bGreyImage = 0;
  BYTE m_bColorCorrection = 0;
  BYTE m_bToneSaved = 0;
  BYTE m_bCastsSaved = 0;
  SHORT m_nSavedHighlight = 0;
  SHORT m_nSavedShadow = 0;
  SHORT m_nSavedMidtone = 0;
  CAST_VECTOR m_aSavedCast[3] = {};
  LONG m_nAnalysisMode = 0;
  double m_adStrength[3] = {0.5, 0.5, 0.03};
  LONG m_anLevel[3][3] = {{65535, 65535, 65535}, {32768, 32768, 32768}, {0, 0, 0}};
  SHORT m_anBefore[3] = {0, 0, 0};  // highlight, midtone, shadow before the analysis
  CAST_VECTOR m_aCastBefore[3] = {};

 private:
  TrgbMaxList* m_pBright = nullptr;
  TrgbMinList* m_pDark = nullptr;
};

// The three percentile snapshots of the channel histograms that the negative
// and slide analyses keep: 0.1 % and 0.3 % from the dark end, 0.05 % from
// the bright end, scaled to 16-bit levels.
struct CHANNEL_PERCENTILES {
  LONG low[3] = {0, 0, 0};
  LONG lowWide[3] = {0, 0, 0};
  LONG high[3] = {65535, 65535, 65535};

  // The 0.1 % levels; all become 873 when their mean is above it.
  void SnapshotLow(const Histogram* const aHist[3]);
  void SnapshotLowWide(const Histogram* const aHist[3]);
  void SnapshotHigh(const Histogram* const aHist[3]);
};
