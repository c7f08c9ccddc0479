// NVRAM, the control panel and the device property interfaces against the
// emulated scanner.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "NuvaroError.h"
#include "emu_scanner_fixture.h"
#include "win/com.h"

namespace scanlibtest {
namespace {

using NVRAM = EmuScannerTest;
using Panel = EmuScannerTest;
using Properties = EmuScannerTest;

// One NVRAM variable: its id, where its bytes start in the device's memory, how many there are,
// and whether a write is accepted. Read-only variables can still be read.
struct VARIABLE_CASE {
  DWORD dwId;
  size_t nOffset;
  size_t nSize;
  bool bWritable;
};

// Each id is a single bit. The writable ones add up to 0x3F + 0x1C00 = 0x1C3F, the mask the
// capabilities report, so a change to a writable flag here must agree with that value. 0x200 has
// no row and is tested as unknown.
constexpr VARIABLE_CASE kVariableMap[] = {
    {0x1, 0x00, 4, true},     {0x2, 0x0C, 3, true},     {0x4, 0x0F, 1, true},    {0x8, 0x10, 3, true},
    {0x10, 0x13, 3, true},    {0x20, 0x16, 1, true},    {0x40, 0x28, 4, false},  {0x80, 0x2C, 4, false},
    {0x100, 0x30, 4, false},  {0x400, 0x4A, 1, true},   {0x800, 0x4B, 1, true},  {0x1000, 0x4C, 1, true},
    {0x2000, 0x40, 2, false}, {0x4000, 0x38, 2, false},
};

// Joins bytes lowest first: 11 22 33 gives 0x332211. nSize may be at most 4, as a larger shift
// would leave the DWORD, and the range must lie inside the vector because nothing checks it.
DWORD Bytes(const std::vector<uint8_t>& nvram, size_t nOffset, size_t nSize) {
  DWORD v = 0;
  for (size_t i = 0; i < nSize; ++i) v |= static_cast<DWORD>(nvram[nOffset + i]) << (8 * i);
  return v;
}

// Runs in two phases. Before the capabilities are fetched even a writable id is refused;
// afterwards each row is written, compared with the device's own memory and read back through the
// interface.
TEST_F(NVRAM, VariableMapRoundTripsThroughTheDevice) {
  INVRAMWrapper* pWrap = As<INVRAMWrapper>(IID_INVRAMWrapper);
  DWORD err = 99;
  // Nothing is writable on a session that never fetched the capabilities.
  EXPECT_EQ(pWrap->SetNVRAMValue(m_hSession, 0x1, 5, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
  NVRAMWrapper_CAPABILITIES caps;
  ASSERT_EQ(pWrap->GetNVRAMWrapperCapabilities(m_hSession, &caps, &err), S_OK);
  EXPECT_EQ(caps.wNVRAMSize, 127);
  EXPECT_EQ(caps.dwNVRAMSupportedValues, 0x1C3Fu);

  for (const VARIABLE_CASE& v : kVariableMap) {
    SCOPED_TRACE(v.dwId);
    // A copy, so the write below can't change it and the two states can be compared byte by byte.
    const auto before = m_pDevice->State().nvram;
    const HRESULT hr = pWrap->SetNVRAMValue(m_hSession, v.dwId, 0x44332211, &err);
    const auto after = m_pDevice->State().nvram;
    if (v.bWritable) {
      ASSERT_EQ(hr, S_OK);
      // Size 4 needs its own branch because shifting a 32-bit value by 32 is undefined. For size 3
      // the mask is 0xFFFFFF, so 0x44332211 is stored as 0x332211.
      const DWORD dwMask = v.nSize == 4 ? 0xFFFFFFFF : (1u << (8 * v.nSize)) - 1;
      EXPECT_EQ(Bytes(after, v.nOffset, v.nSize), 0x44332211 & dwMask);
      // Only the variable's bytes change.
      for (size_t i = 0; i < after.size(); ++i) {
        if (i < v.nOffset || i >= v.nOffset + v.nSize) {
          EXPECT_EQ(after[i], before[i]) << "offset " << i;
        }
      }
    } else {
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_EQ(err, TERR_INVALID_PARAMETER);
      EXPECT_EQ(after, before);
    }
    // Starts with all bits set, so a read that fills just the low bytes of a short variable leaves
    // visible rubbish above them.
    DWORD dwValue = 0xFFFFFFFF;
    ASSERT_EQ(pWrap->GetNVRAMValue(m_hSession, v.dwId, &dwValue, &err), S_OK);
    EXPECT_EQ(dwValue, Bytes(after, v.nOffset, v.nSize));  // the bytes above the size are cleared
  }
  // These cover no bit at all, two valid bits combined, the gap in the map, the bit above the last
  // id and a far higher one. An id has to match one variable exactly; it isn't treated as a set of
  // flags.
  for (DWORD dwUnknown : {0x0u, 0x3u, 0x200u, 0x8000u, 0x1000000u}) {
    DWORD dwValue = 0;
    EXPECT_EQ(pWrap->GetNVRAMValue(m_hSession, dwUnknown, &dwValue, &err), E_FAIL);
    EXPECT_EQ(err, TERR_INVALID_PARAMETER);
    EXPECT_EQ(pWrap->SetNVRAMValue(m_hSession, dwUnknown, 1, &err), E_FAIL);
    EXPECT_EQ(err, TERR_INVALID_PARAMETER);
  }
}

// The NVRAM can be addressed from 0 or from 0x1000. Both forms reach the same bytes, and the
// device sees the 0x1000 form: 0x19 becomes 0x1019.
TEST_F(NVRAM, RawTransfersAddressTheNVRAMRangeOnly) {
  INVRAM* pRaw = As<INVRAM>(IID_INVRAM);
  const auto nvram = m_pDevice->State().nvram;
  DWORD err = 99, got = 77;
  BYTE a[14] = {}, b[14] = {};
  ASSERT_EQ(pRaw->ReadNVRAM(m_hSession, 0x19, 14, a, &got, &err), S_OK);
  EXPECT_EQ(got, 14u);
  EXPECT_TRUE(std::equal(a, a + 14, nvram.begin() + 0x19));
  ASSERT_EQ(pRaw->ReadNVRAM(m_hSession, 0x1019, 14, b, &got, &err), S_OK);
  EXPECT_TRUE(std::equal(a, a + 14, b));
  EXPECT_TRUE(Has(NewCommands(), "OP 0x28 DTC 16 DTQ 0x1019 length 14"));

  // 0x200 and 0x1200 are the same place in the two numberings, just outside the range; -1 lies
  // below it. The count is set to 77 each time, so the 0 afterwards must come from the failing
  // call.
  for (int nStart : {0x200, 0x1200, -1}) {
    got = 77;
    EXPECT_EQ(pRaw->ReadNVRAM(m_hSession, nStart, 1, a, &got, &err), E_FAIL);
    EXPECT_EQ(err, TERR_SCANNER_COMMUNICATION_FAILED);
    EXPECT_EQ(got, 0u);
  }
  // A request past the end of the NVRAM is refused whole.
  EXPECT_EQ(pRaw->ReadNVRAM(m_hSession, 0x1F0, 32, a, &got, &err), E_FAIL);
  EXPECT_EQ(err, TERR_SCANNER_COMMUNICATION_FAILED);

  // More than a command carries: every byte goes, in commands of at most 255.
  std::vector<BYTE> data(300);
  // Multiplying by 7 makes the pattern repeat after 256 bytes, not 255. A second command that sent
  // the first one's data again would therefore be noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + 1);
  // Drops the commands recorded so far, so that the next list holds just those of the long write.
  NewCommands();
  ASSERT_EQ(pRaw->WriteNVRAM(m_hSession, 0x60, 300, data.data(), &got, &err), S_OK);
  EXPECT_EQ(got, 300u);
  const auto commands = NewCommands();
  // The first command starts at 0x1000 + 0x60 = 0x1060. The second follows 255 bytes later at
  // 0x1060 + 0xFF = 0x115F and carries the remaining 300 - 255 = 45.
  EXPECT_TRUE(Has(commands, "OP 0x2A DTC 16 DTQ 0x1060 length 255"));
  EXPECT_TRUE(Has(commands, "OP 0x2A DTC 16 DTQ 0x115F length 45"));
  const auto after = m_pDevice->State().nvram;
  EXPECT_TRUE(std::equal(data.begin(), data.end(), after.begin() + 0x60));
  std::vector<BYTE> back(300);
  ASSERT_EQ(pRaw->ReadNVRAM(m_hSession, 0x60, 300, back.data(), &got, &err), S_OK);
  EXPECT_EQ(back, data);
  EXPECT_EQ(pRaw->WriteNVRAM(m_hSession, 0, 1, nullptr, &got, &err), E_POINTER);

  NVRAM_CAPABILITIES caps;
  ASSERT_EQ(pRaw->GetNVRAMCapabilities(m_hSession, &caps, &err), S_OK);
  // The reported size isn't the limit for transfers: the write above ended at 0x60 + 300 = 396,
  // well beyond 144.
  EXPECT_EQ(caps.wNVRAMSize, 144);
}

// The string takes 14 bytes from 0x19, one per character. A longer text is cut without an error
// and fills all 14, leaving no room for a zero, so the read has to stop at the length by itself.
TEST_F(NVRAM, StringVariableOnTheWire) {
  INVRAMWrapper* pWrap = As<INVRAMWrapper>(IID_INVRAMWrapper);
  DWORD err = 99;
  ASSERT_EQ(pWrap->SetNVRAMString(m_hSession, 1, u"ABCDEFGHIJKLMNOP", &err), S_OK);
  auto nvram = m_pDevice->State().nvram;
  EXPECT_EQ(std::string(nvram.begin() + 0x19, nvram.begin() + 0x19 + 14), "ABCDEFGHIJKLMN");
  LPWSTR psz = nullptr;
  ASSERT_EQ(pWrap->GetNVRAMString(m_hSession, 1, &psz, &err), S_OK);
  EXPECT_EQ(std::u16string(psz), u"ABCDEFGHIJKLMN");
  // The returned string belongs to the caller and must be freed before psz is used for the next
  // one.
  CoTaskMemFree(psz);

  // A shorter text ends with a zero; the bytes behind it stay.
  ASSERT_EQ(pWrap->SetNVRAMString(m_hSession, 1, u"x\u00e9", &err), S_OK);
  // The earlier copy doesn't follow the device, so it has to be fetched again. The D checked at
  // 0x1C is the fourth letter of the first string, left behind the new terminator.
  nvram = m_pDevice->State().nvram;
  EXPECT_EQ(nvram[0x19], 'x');
  EXPECT_EQ(nvram[0x1A], 0xE9);
  EXPECT_EQ(nvram[0x1B], 0);
  EXPECT_EQ(nvram[0x1C], 'D');
  ASSERT_EQ(pWrap->GetNVRAMString(m_hSession, 1, &psz, &err), S_OK);
  EXPECT_EQ(std::u16string(psz), u"x\u00e9");
  CoTaskMemFree(psz);

  EXPECT_EQ(pWrap->GetNVRAMString(m_hSession, 2, &psz, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
  // psz still held the address freed above, so null here shows that the failing call cleared it.
  EXPECT_EQ(psz, nullptr);
  EXPECT_EQ(pWrap->SetNVRAMString(m_hSession, 1, nullptr, &err), E_FAIL);
  // A null text is reported as out of memory, unlike the invalid parameter given for an unknown
  // id.
  EXPECT_EQ(err, TERR_OUT_OF_MEMORY);
}

// The ids behave differently: 4 reads the panel but can't be set, 2 sets it, and reading 3
// succeeds without touching the output, which is why 55 must survive.
TEST_F(Panel, ValueAndVariables) {
  IControlPanel2* pPanel = As<IControlPanel2>(IID_IControlPanel2);
  DWORD err = 99, dwValue = 0;
  m_pDevice->SetPanel(7);
  ASSERT_EQ(pPanel->GetControlPanelValue(m_hSession, 4, &dwValue, &err), S_OK);
  EXPECT_EQ(dwValue, 7u);
  dwValue = 55;
  EXPECT_EQ(pPanel->GetControlPanelValue(m_hSession, 3, &dwValue, &err), S_OK);
  EXPECT_EQ(dwValue, 55u);

  EXPECT_EQ(pPanel->SetControlPanelValue(m_hSession, 4, 3, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
  NewCommands();
  ASSERT_EQ(pPanel->SetControlPanelValue(m_hSession, 2, 9, &err), S_OK);
  EXPECT_TRUE(Has(NewCommands(), "OP 0x2A DTC 37 DTQ 0x1 length 4"));
  EXPECT_EQ(m_pDevice->State().panel, 9);
  // The panel shows one byte: 300 never matches, and the call still succeeds.
  EXPECT_EQ(pPanel->SetControlPanelValue(m_hSession, 2, 300, &err), S_OK);
  // The device keeps the low byte, 300 - 256 = 44.
  EXPECT_EQ(m_pDevice->State().panel, 300 % 256);
  // A value the scanner never took is not reported as set.
  m_pDevice->InjectFirmwareError({0x2A, 37}, 0x30);
  EXPECT_EQ(pPanel->SetControlPanelValue(m_hSession, 2, 5, &err), E_FAIL);
  EXPECT_EQ(err, 0u);

  EXPECT_EQ(pPanel->SetCodePage(m_hSession, 1252, &err), S_OK);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(pPanel->SetCodePage(m_hSession, 437, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
  DWORD dwCount = 5;
  // Any non-null address will do, as it isn't read. Together with the count of 5 it shows that the
  // failing call resets both outputs.
  DWORD* pIds = reinterpret_cast<DWORD*>(&dwCount);
  EXPECT_EQ(pPanel->GetControlPanelDestinationIDList(m_hSession, &dwCount, &pIds, &err), E_FAIL);
  EXPECT_EQ(dwCount, 0u);
  EXPECT_EQ(pIds, nullptr);
  EXPECT_EQ(err, 0u);
  EXPECT_EQ(pPanel->SetControlPanelDestinationString(m_hSession, 0, u"x", &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
  EXPECT_EQ(pPanel->SetControlPanelDestinationInfoPair(m_hSession, 0, u"x", 1, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
}

// bCapabilities tells whether the case fetches the panel capabilities first. Without them the
// session's text limit is zero and the whole text is dropped.
struct FRAME_CASE {
  bool bCapabilities;
  const char16_t* pszText;
  BYTE byPanel;  // the number of the frame FA 01 n n+1 FD
};

// The text is cut to three characters and then read as a number: 1234 becomes 123, and " -1x"
// becomes " -1", whose low byte is 255. Text without digits gives 0, as does 12 when the
// capabilities were not fetched.
constexpr FRAME_CASE kFrames[] = {
    {true, u"12", 12}, {true, u"1234", 123}, {false, u"12", 0}, {true, u"255", 255}, {true, u" -1x", 255},
    {true, u"ab", 0},
};

TEST_F(Panel, TextBecomesTheFrameOfItsNumber) {
  // Each case on a session of its own: the capability copy is the session's.
  DWORD dwClosed = 0;
  ASSERT_EQ(m_pScanner->CloseScannerSession(m_hSession, &dwClosed), S_OK);
  // Zero tells TearDown that there is no session left to close. The device is then free for the
  // sessions opened in the loop.
  m_hSession = 0;
  for (const FRAME_CASE& c : kFrames) {
    SCOPED_TRACE(std::string(c.pszText, c.pszText + std::char_traits<char16_t>::length(c.pszText)));
    IScanner* pScanner = NewScanner();
    const DWORD h = OpenDevice(pScanner);
    IControlPanel* pPanel = nullptr;
    // Queried directly and not through As, which would keep the reference until TearDown. Here the
    // panel and its scanner are released at the end of each pass.
    ASSERT_EQ(pScanner->QueryInterface(IID_IControlPanel, reinterpret_cast<void**>(&pPanel)), S_OK);
    DWORD err = 99;
    if (c.bCapabilities) {
      CONTROL_PANEL_CAPABILITIES caps;
      ASSERT_EQ(pPanel->GetControlPanelCapabilities(h, &caps, &err), S_OK);
      EXPECT_EQ(caps.wMaxStringCharacters[0], 3);
    }
    // 77 differs from every expected number, so a frame that never arrived can't pass, not even
    // where 0 is expected.
    m_pDevice->SetPanel(77);
    ASSERT_EQ(pPanel->SetControlPanelString(h, 1, c.pszText, 0, &err), S_OK);
    EXPECT_EQ(m_pDevice->State().panel, c.byPanel);
    EXPECT_EQ(pScanner->CloseScannerSession(h, &err), S_OK);
    pPanel->Release();
    pScanner->Release();
  }
  for (const std::string& line : m_pDevice->State().log) EXPECT_EQ(line.find("panel"), std::string::npos) << line;
}

// The panel's number is used as a character code, so 65 reads as "A". The byte count includes the
// terminator: (1 + 1) * 2 = 4, and 2 for the empty string that the number 0 gives.
TEST_F(Panel, StringIsTheNumberAsOneCharacter) {
  IControlPanel* pPanel = As<IControlPanel>(IID_IControlPanel);
  DWORD err = 99, dwBytes = 0;
  LPWSTR psz = nullptr;
  m_pDevice->SetPanel(65);
  ASSERT_EQ(pPanel->GetControlPanelString(m_hSession, 1, &psz, &dwBytes, &err), S_OK);
  EXPECT_EQ(std::u16string(psz), u"");  // no limit before the capabilities
  CoTaskMemFree(psz);
  CONTROL_PANEL_CAPABILITIES caps;
  ASSERT_EQ(pPanel->GetControlPanelCapabilities(m_hSession, &caps, &err), S_OK);
  ASSERT_EQ(pPanel->GetControlPanelString(m_hSession, 1, &psz, &dwBytes, &err), S_OK);
  EXPECT_EQ(std::u16string(psz), u"A");
  EXPECT_EQ(dwBytes, 4u);
  CoTaskMemFree(psz);
  m_pDevice->SetPanel(0);
  ASSERT_EQ(pPanel->GetControlPanelString(m_hSession, 1, &psz, &dwBytes, &err), S_OK);
  EXPECT_EQ(std::u16string(psz), u"");
  EXPECT_EQ(dwBytes, 2u);
  CoTaskMemFree(psz);
  EXPECT_EQ(pPanel->GetControlPanelString(m_hSession, 2, &psz, &dwBytes, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
}

TEST_F(Properties, MatrixRoundTripsWithinAFixedPointStep) {
  IRGBMatrix* pMatrix = As<IRGBMatrix>(IID_IRGBMatrix);
  DWORD err = 99;
  // The values mix signs, exact fractions and ones such as -1/3 that fixed point can't hold. The
  // first kind must return unchanged where checked below; the others may be off by up to 1/1024.
  const RGB_MATRIX in = {1.0, -0.25, 0.3333, 0.0, 1.5, -1.0 / 3, 0.001, 0.0, 2.71828};
  ASSERT_EQ(pMatrix->SetRGBMatrix(m_hSession, &in, &err), S_OK);
  RGB_MATRIX out{};
  ASSERT_EQ(pMatrix->GetRGBMatrix(m_hSession, &out, &err), S_OK);
  // Walks the struct as an array, which relies on its nine doubles lying one after another from
  // dm11. A field put between them would break the comparison.
  const double* a = &in.dm11;
  const double* b = &out.dm11;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], 1.0 / 1024) << i;
  EXPECT_EQ(out.dm11, 1.0);
  EXPECT_EQ(out.dm21, 0.0);
  RGB_MATRIX_CAPABILITIES caps;
  ASSERT_EQ(pMatrix->GetRGBMatrixCapabilities(m_hSession, &caps, &err), S_OK);
  EXPECT_EQ(caps.wScanModesSupported, 1);
  EXPECT_EQ(caps.byCanUploadMatrix, 1);
}

TEST_F(Properties, FirmwareVersionAndResolutionList) {
  IHWProperty* pProp = As<IHWProperty>(IID_IHWProperty);
  IResCCD* pRes = As<IResCCD>(IID_IResCCD);
  DWORD err = 99;
  // Both tags give the same version text. Matching depends on case, as the lower-case form of the
  // first one is refused below.
  for (const char16_t* pszTag : {u"PROPSTR_FWVERSION", u"Firmware Version"}) {
    LPWSTR psz = nullptr;
    ASSERT_EQ(pProp->GetHWPropString(m_hSession, pszTag, &psz, &err), S_OK);
    EXPECT_EQ(std::u16string(psz), u"25.9.8.338");
    CoTaskMemFree(psz);
  }
  // A non-null address that isn't read, so the null check after the failure means something.
  LPWSTR psz = reinterpret_cast<LPWSTR>(&err);
  EXPECT_EQ(pProp->GetHWPropString(m_hSession, u"propstr_fwversion", &psz, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PROPERTY);
  EXPECT_EQ(psz, nullptr);
  ASSERT_EQ(pProp->GetHWPropString(m_hSession, u"PROPSTR_CCDTYPE", &psz, &err), S_OK);
  EXPECT_EQ(std::u16string(psz), u"TOSHIBA");
  CoTaskMemFree(psz);
  DWORD dwValue = 9;
  ASSERT_EQ(pProp->GetHWPropValue(m_hSession, u"PROPSTR_SUPPORTADF", &dwValue, &err), S_OK);
  EXPECT_EQ(dwValue, 1u);
  // A property that exists as a string is refused as a number, and the 1 left from the call before
  // is cleared to 0.
  EXPECT_EQ(pProp->GetHWPropValue(m_hSession, u"PROPSTR_CCDTYPE", &dwValue, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PROPERTY);
  EXPECT_EQ(dwValue, 0u);

  struct LIST_CASE {
    DWORD dwVersion;
    std::vector<WORD> resolutions;
  };
  // The list depends on the firmware number: 99 still gets the short list, while 100 adds 75, 240
  // and 400.
  const LIST_CASE lists[] = {{99, {150, 200, 300, 600, 1200}},
                             {100, {75, 150, 200, 240, 300, 400, 600, 1200}}};
  for (const LIST_CASE& c : lists) {
    // dwVersion is packed from bit 13 upwards, below the 25 at bit 23. The other parts stay the
    // same in both passes, so it alone decides which list is returned.
    m_pDevice->SetFirmwareVersion((25u << 23) | (c.dwVersion << 13) | (9u << 5) | 8u);
    RESCCD_CAPABILITIES caps;
    // Fills the struct with a non-zero pattern, so an entry the call leaves unwritten can't pass
    // for a cleared one.
    std::memset(&caps, 0x5A, sizeof(caps));
    ASSERT_EQ(pRes->GetResCCDCapabilities(m_hSession, 1, &caps, &err), S_OK);
    ASSERT_EQ(caps.wDiscreteResCount, c.resolutions.size());
    EXPECT_EQ(caps.wContinuousResCount, 0);
    for (size_t i = 0; i < c.resolutions.size(); ++i) {
      EXPECT_EQ(caps.wDiscreteRes[i].wXRes, c.resolutions[i]);
      EXPECT_EQ(caps.wDiscreteRes[i].wYRes, c.resolutions[i]);
      EXPECT_EQ(caps.wDiscreteRes[i].byNumCCD, c.resolutions[i] == 1200 ? 2 : 1);
    }
    // The entry behind the last resolution must be zero. With eight resolutions this reads index
    // 8, so the array needs at least nine entries.
    EXPECT_EQ(caps.wDiscreteRes[c.resolutions.size()].wXRes, 0);
  }
}

TEST_F(Properties, InstantWarmupByteReadAndWritten) {
  ILampInstantWarmup* pWarm = As<ILampInstantWarmup>(IID_ILampInstantWarmup);
  DWORD err = 99;
  BYTE byState = 7;
  // On comes before off, so the second pass has to change a byte known to be 1. Each state is
  // checked in the NVRAM at 0x4D and then through the getter.
  for (BYTE bySet : {BYTE{1}, BYTE{0}}) {
    ASSERT_EQ(pWarm->SetLampInstantWarmupState(m_hSession, bySet, &err), S_OK);
    EXPECT_EQ(m_pDevice->State().nvram[0x4D], bySet);
    ASSERT_EQ(pWarm->GetLampInstantWarmupState(m_hSession, &byState, &err), S_OK);
    EXPECT_EQ(byState, bySet);
  }
  // A read that failed is not a switch that is off.
  m_pDevice->InjectFirmwareError({0x28, 16}, 0x30);
  byState = 7;
  EXPECT_EQ(pWarm->GetLampInstantWarmupState(m_hSession, &byState, &err), E_FAIL);
  EXPECT_EQ(err, TERR_SCANNER_COMMUNICATION_FAILED);
  EXPECT_EQ(byState, 7);
}

TEST_F(Properties, CalibrationConvolutionAndLampTimer) {
  ICalibrationSettings* pCalib = As<ICalibrationSettings>(IID_ICalibrationSettings);
  IConvolution* pConv = As<IConvolution>(IID_IConvolution);
  ILampTimer* pTimer = As<ILampTimer>(IID_ILampTimer);
  DWORD err = 99;
  NewCommands();
  EXPECT_EQ(pCalib->SetCalibrationType(m_hSession, 3, &err), E_FAIL);
  EXPECT_EQ(err, 0u);
  const BYTE kernel[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(pConv->SetConvolutionMatrices(m_hSession, 3, 3, kernel, 1, kernel, 1, kernel, 1, &err), E_FAIL);
  EXPECT_EQ(err, TERR_INVALID_PARAMETER);
  // One check covers both refusals above: neither the calibration type nor the 3 by 3 kernel may
  // send anything to the device. The same nine bytes are accepted below as 1 by 9.
  EXPECT_TRUE(NewCommands().empty());

  ASSERT_EQ(pCalib->SetCalibrationType(m_hSession, 1, &err), S_OK);
  auto commands = NewCommands();
  // One call writes ten blocks of 80 bytes, two for each leading digit from 1 to 5. Has looks for
  // each line by itself, so neither their order nor additional commands are checked.
  for (const char* set : {"0x11", "0x12", "0x21", "0x22", "0x31", "0x32", "0x41", "0x42", "0x51", "0x52"})
    EXPECT_TRUE(Has(commands, std::string("OP 0x2A DTC 15 DTQ ") + set + " length 80")) << set;
  DWORD g[6] = {};
  // Just the success of the call is tested; the six gains are not compared with anything.
  ASSERT_EQ(pCalib->GetCurrentCalibrationGain(m_hSession, &g[0], &g[1], &g[2], &g[3], &g[4], &g[5], &err), S_OK);
  CALIBRATION_AREA area{};
  EXPECT_EQ(pCalib->SetCalibrationArea(m_hSession, &area, &err), E_FAIL);

  ASSERT_EQ(pConv->SetConvolutionMatrices(m_hSession, 1, 9, kernel, 1, kernel, 2, kernel, 3, &err), S_OK);
  commands = NewCommands();
  // The three kernels go out as separate commands with qualifiers 2, 3 and 4, each 24 bytes long.
  for (const char* q : {"0x2", "0x3", "0x4"})
    EXPECT_TRUE(Has(commands, std::string("OP 0x2A DTC 14 DTQ ") + q + " length 24")) << q;
  ASSERT_EQ(pTimer->SetLampTimer(m_hSession, 15, &err), S_OK);
  EXPECT_TRUE(Has(NewCommands(), "OP 0x2A DTC 20 DTQ 0x2 length 16"));
}

// The data pointer is checked before the session. With both wrong the result is E_POINTER and err
// keeps its 99, whereas a bad session with valid data sets err.
TEST_F(Properties, SetStringTableRefusesMissingDataBeforeTheSession) {
  IStringTable* pTable = As<IStringTable>(IID_IStringTable);
  const BYTE data[4] = {'a', 'b', 'c', 0};
  const struct {
    const char* what;
    bool validSession;
    const BYTE* pData;
    HRESULT hr;
    DWORD err;  // 99: left as it was
  } cases[] = {
      {"no data", true, nullptr, E_POINTER, 99},
      {"no data, no session", false, nullptr, E_POINTER, 99},
      {"no session", false, data, E_FAIL, TERR_INVALID_SESSION},
      {"data", true, data, S_OK, 0},
  };
  for (const auto& c : cases) {
    DWORD err = 99;
    // The size stays 4 even when the pointer is null, so a refusal can't be put down to an empty
    // table.
    EXPECT_EQ(pTable->SetStringTable(c.validSession ? m_hSession : 0xBAD, sizeof data, c.pData, &err), c.hr) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
  }
}

}  // namespace
}  // namespace scanlibtest
