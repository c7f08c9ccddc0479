// libFuzzer target: the container decoder and the section parser over
// arbitrary bytes. The input is decoded as a container; both the input and
// whatever it decodes to are read as profile texts, and the input is loaded
// into an attribute set.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "profile/huff.h"
#include "profile/scan_attrib.h"
#include "profile/spf_parser.h"
#include "win/com.h"

namespace {

class CMemoryInput final : public CHuffInput {
 public:
  CMemoryInput(const std::uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  size_t Read(void* p, size_t n) override {
    size_t count = std::min(n, m_n);
    if (count) std::memcpy(p, m_p, count);
    m_p += count;
    m_n -= count;
    return count;
  }

 private:
  const std::uint8_t* m_p;
  size_t m_n;
};

constexpr const char* kSections[] = {"VERSION",         "SLIDE",           "NEG6X3",
                                     "SHARP_SMOOTH_2",  "DARK_VALUES_2",   "DEFAULTS",
                                     "EXCLUSION_AREAS", "JPEG_QFACTOR_24", "FB_DESTREAK"};

void ParseAll(const char* pszText, int nCount) {
  std::vector<double> values(static_cast<size_t>(nCount));
  for (const char* pszSection : kSections) {
    if (LookupSection(pszSection, "", values.data(), nCount, pszText)) inRange(values.data(), -5, 5, nCount);
    LookupSection(pszSection, "SN", values.data(), 1, pszText);
  }
  ProfileVersion(pszText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  CHuff huff;
  CMemoryInput input(data, size);
  int status = huff.Decode(input);
  if (status < HUFF_OK || status > HUFF_SHORT_BITS) __builtin_trap();
  if ((status == HUFF_BAD_HEADER || status == HUFF_BAD_NODES) && (huff.GetLength() != 0 || huff.GetData())) {
    __builtin_trap();  // a refused container must leave no text
  }
  int nCount = size ? 1 + data[0] % 64 : 1;
  if (huff.GetData()) ParseAll(huff.GetData(), nCount);
  std::string text(reinterpret_cast<const char*>(data), size);
  ParseAll(text.c_str(), nCount);
  // Every loader over the input as the text a scanner object hands over.
  CScanAttrib attrib("qlfuzz", "", text.c_str(), static_cast<DWORD>(text.size()));
  DWORD count = 0;
  SPF_EXCLUSION_AREA* pAreas = nullptr;
  attrib.getExclusionAreas(&count, &pAreas);
  CoTaskMemFree(pAreas);
  return 0;
}
