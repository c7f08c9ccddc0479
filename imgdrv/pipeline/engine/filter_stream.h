// The scan byte stream: a first-in-first-out byte queue with an IStream face.
// The minidriver writes a whole BMP into it; the engine's source reads the
// same bytes back on the same thread. As soon as a write begins with the
// headers and the colour table complete, the stream starts the engine.
#pragma once

#include <vector>

#include "win/objidl.h"

// What the stream asks of the image engine when the headers are in.
class IScanStreamEngine {
 public:
  virtual HRESULT SetInputStream(IStream* pStream) = 0;
  virtual HRESULT ScanBegin() = 0;
  virtual HRESULT ChainOpen() = 0;

 protected:
  ~IScanStreamEngine() = default;
};

class CKQFilterStream final : public IStream {
 public:
  CKQFilterStream() = default;
  CKQFilterStream(const CKQFilterStream&) = delete;
  CKQFilterStream& operator=(const CKQFilterStream&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // Hands out at most the bytes waiting; 0 bytes is a success.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  // The queue cannot move: the position (the bytes read so far) is reported.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  // Size: the bytes written; no name.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  // Arms the stream for the next acquisition: what is still queued goes.
  HRESULT Reset(IScanStreamEngine* pEngine);
  LONGLONG BytesWritten() const { return m_nBytesWritten; }
  LONGLONG BytesRead() const { return m_nBytesRead; }
  bool WaitingForHeaders() const { return m_bWaitingForHeaders != 0; }
  const std::vector<BYTE>& HeaderCopy() const { return m_headerCopy; }

 private:
  ~CKQFilterStream() = default;
  void StartEngineWhenHeadersAreIn(LONGLONG nWrittenBefore);

  IScanStreamEngine* m_pEngine = nullptr;
  LONGLONG m_nBytesWritten = 0;
  LONGLONG m_nBytesRead = 0;
  LONG m_nRefCount = 0;
  std::vector<BYTE> m_queue;  // bytes from m_nHead on are unread
  size_t m_nHead = 0;
  std::vector<BYTE> m_headerCopy;  // the first 54 bytes
  BYTE m_bWaitingForHeaders = 1;
};
