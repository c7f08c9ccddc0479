// A BSTR points just past a u32 byte-length prefix; the text is followed by a
// 16-bit NUL that the length does not count.
#include <cstdint>
#include <cstring>

#include "com_text.h"
#include "win/memory.h"
#include "win/oleauto.h"

namespace {

using Prefix = std::uint32_t;
constexpr SIZE_T kNulBytes = sizeof(OLECHAR);
constexpr UINT kMaxBytes = 0xFFFFFFFFu - sizeof(Prefix) - kNulBytes;

Prefix* PrefixOf(BSTR b) { return reinterpret_cast<Prefix*>(b) - 1; }

// A BSTR of `bytes` bytes copied from src (zeros when src is null).
BSTR AllocBytes(const void* src, UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* p = static_cast<char*>(lumora::SizedAlloc(sizeof(Prefix) + SIZE_T{bytes} + kNulBytes, src == nullptr));
  if (!p) return nullptr;
  Prefix len = bytes;
  std::memcpy(p, &len, sizeof len);
  if (src) std::memcpy(p + sizeof(Prefix), src, bytes);
  std::memset(p + sizeof(Prefix) + bytes, 0, kNulBytes);
  return reinterpret_cast<BSTR>(p + sizeof(Prefix));
}

BOOL Replace(BSTR* pbstr, BSTR fresh) {
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(lumora::com::WideLength(psz)));
}

BSTR SysAllocStringLen(const OLECHAR* psz, UINT cch) {
  if (cch > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(psz, cch * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

// The copy is made before the old string goes, so psz may point into *pbstr.
BOOL SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  return Replace(pbstr, psz ? SysAllocString(psz) : SysAllocStringLen(nullptr, 0));
}

BOOL SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch) {
  if (!pbstr) return FALSE;
  return Replace(pbstr, SysAllocStringLen(psz, cch));
}

void SysFreeString(BSTR bstr) {
  if (bstr) lumora::SizedFree(PrefixOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  Prefix len;
  std::memcpy(&len, PrefixOf(bstr), sizeof len);
  return len;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }
