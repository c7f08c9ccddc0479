// The resource sources: the container is unpacked from a memory stream.
#include <cstring>

#include "profile/huff.h"
#include "profile/spf_src.h"
#include "win/memory.h"
#include "win/modules.h"
#include "win/objidl.h"
#include "win/resources.h"

bool CSPFSrc::LoadLibraryResource(const char* pszLibraryPath, const char* pszResourceName) {
  SetErrorMode(SEM_FAILCRITICALERRORS);
  // The path comes from the registry: only the library's resources are read,
  // none of its code runs.
  HMODULE hLibrary = LoadLibraryExA(pszLibraryPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!hLibrary) return false;
  bool found = LoadResourceOf(hLibrary, pszResourceName);
  FreeLibrary(hLibrary);
  return found;
}

bool CSPFSrc::LoadModuleResource(HMODULE hModule, const char* pszResourceName) {
  return LoadResourceOf(hModule, pszResourceName);
}

bool CSPFSrc::LoadResourceOf(HMODULE hModule, const char* pszResourceName) {
  HRSRC hResource = FindResourceA(hModule, pszResourceName, RT_RCDATA);
  if (!hResource) return false;
  HGLOBAL hData = LoadResource(hModule, hResource);
  if (const void* pData = hData ? LockResource(hData) : nullptr) {
    Unpack(pData, SizeofResource(hModule, hResource));
  }
  FreeResource(hData);
  return true;
}

// Copies the resource into a movable block and decodes it through a stream
// on that block; false only when the block could not be had.
bool CSPFSrc::Unpack(const void* pData, DWORD cbData) {
  HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, cbData);
  if (!hBlock) return false;
  if (void* p = GlobalLock(hBlock)) {
    std::memcpy(p, pData, cbData);
    GlobalUnlock(hBlock);
  }
  IStream* pStream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(hBlock, TRUE, &pStream)) || !pStream) {
    GlobalFree(hBlock);
    return true;
  }
  CHuff huff;
  huff.Decode(pStream);
  TakeDecoded(huff);
  pStream->Release();
  return true;
}
