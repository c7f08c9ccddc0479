/*
 * Holds one profile text, taken either as plain characters or from a packed container that CHuff
 * decodes. An absent text differs from an empty one: without a text GetText gives null, GetSize 0
 * and Copy false. Call GetSize first, since Copy writes that many bytes without knowing the
 * buffer's size.
 */
#include "profile/spf_src.h"

#include <cstring>

#include "profile/huff.h"
#include "profile/spf_parser.h"
#include "tracelog/Log.h"
#include "win/crt.h"

CSPFSrc::CSPFSrc() : m_pLog(std::make_unique<CLog>()) {
  m_pLog->WriteLineAt(0x02, "CSPFSrc()::CSPFSrc()Constructor entry");
}

CSPFSrc::~CSPFSrc() = default;

bool CSPFSrc::LoadText(const char* pszText, DWORD cbLength) {
  if (!pszText) return false;
  // Stops at a NUL or at cbLength, whichever comes first, so the input needs no terminator.
  m_text.emplace(pszText, strnlen(pszText, cbLength));
  return true;
}

bool CSPFSrc::LoadFile(const char* pszPath) {
  FILE* pFile = win_fopen(pszPath, "rb");
  if (!pFile) return false;
  CHuff huff;
  huff.Decode(pFile);
  TakeDecoded(huff);
  return true;
}

// The decoded bytes become the text when the container announced any; a text
// whose bits ran out ends where decoding stopped.
void CSPFSrc::TakeDecoded(const CHuff& huff) {
  if (huff.GetLength() != 0) m_text.emplace(huff.GetData());
}

DWORD CSPFSrc::GetSize() const { return m_text ? static_cast<DWORD>(m_text->size() + 1) : 0; }

double CSPFSrc::GetVersion() const { return ProfileVersion(GetText()); }

bool CSPFSrc::Copy(char* pBuffer) const {
  if (!m_text || !pBuffer) return false;
  std::memcpy(pBuffer, m_text->c_str(), m_text->size() + 1);
  return true;
}
