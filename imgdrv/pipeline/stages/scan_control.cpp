/*
 * Keeps the ownership of the tone maps: each record deletes the maps its pointers hold when it
 * goes.
 */
#include "pipeline/stages/scan_control.h"

#include <new>

TlutControl::~TlutControl() {
  delete m_pToneMapRed;
  delete m_pToneMapGreen;
  delete m_pToneMapBlue;
}

Ttonemap* TlutControl::OwnToneMap(int nSample) const {
  switch (nSample) {
    case 0: return m_pToneMapRed;
    case 1: return m_pToneMapGreen;
    case 2: return m_pToneMapBlue;
    default: return nullptr;
  }
}

TcompressionControl::TcompressionControl() : TscanControl(Kind::Compression) {
  m_pToneMap = new (std::nothrow) Ttonemap(65536, Ttonemap::kTypePlain);
  // A map that came up without entries is dropped, so the pointer is either null or usable.
  if (m_pToneMap && !m_pToneMap->Count()) {
    delete m_pToneMap;
    m_pToneMap = nullptr;
  }
}

TcompressionControl::~TcompressionControl() { delete m_pToneMap; }
