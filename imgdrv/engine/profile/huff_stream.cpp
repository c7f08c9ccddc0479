// The stream variant of the container decoder.
#include "profile/huff.h"
#include "win/objidl.h"

namespace {

class CStreamInput final : public CHuffInput {
 public:
  explicit CStreamInput(IStream* pStream) : m_pStream(pStream) {}
  // S_FALSE delivers fewer bytes than asked; a failure delivers none.
  size_t Read(void* p, size_t n) override {
    ULONG cbRead = 0;
    if (FAILED(m_pStream->Read(p, static_cast<ULONG>(n), &cbRead))) return 0;
    return cbRead;
  }

 private:
  IStream* m_pStream;
};

}  // namespace

int CHuff::Decode(IStream* pStream) {
  if (!pStream) return HUFF_BAD_HEADER;
  CStreamInput input(pStream);
  return Decode(input);
}
