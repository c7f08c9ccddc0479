// The files lumora scan writes: each page under a temporary name beside its
// final one, renamed only once it holds every row its header promises, so
// that no file under a page's name is ever short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "win/types.h"

namespace lumora::cli {

// The system's text of an errno value ("No such file or directory").
std::string SystemErrorText(int err);
// The system's text of a failure that is a file system error (a Win32
// facility HRESULT or a full medium); empty for any other code.
std::string FileErrorText(HRESULT hr);

// Checks that files can be made in the folder of path before a sheet is fed:
// false with the reason (errno) when not.
bool CheckOutputFolder(const std::string& path, int* err);

// What a DIB must hold by its info header: the bytes of the info header and
// palette, and of those with every row. Zeros when the bytes at info do not
// start a sane info header (have: the bytes there so far).
struct DIB_LAYOUT {
  std::uint64_t qwHeaders = 0, qwTotal = 0;
};
DIB_LAYOUT DibLayout(const BYTE* info, std::size_t have);
// The 14-byte file header that goes before a DIB of dibSize bytes whose info
// header is at info.
void BmpFileHeader(const BYTE* info, std::uint64_t dibSize, BYTE header[14]);

class CPageFile {
 public:
  explicit CPageFile(std::string path);
  ~CPageFile();  // a page not committed leaves no file behind
  CPageFile(const CPageFile&) = delete;
  CPageFile& operator=(const CPageFile&) = delete;

  // Creates the temporary file (".NAME.part" in the page's folder).
  bool Open();
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n);
  // Closes the temporary file and gives it the page's name.
  bool Commit();
  // Removes the temporary file.
  void Discard();

  const std::string& Path() const { return m_strPath; }
  const std::string& TempPath() const { return m_strTemp; }
  // The errno of the failed step.
  int Error() const { return m_nError; }

 private:
  std::string m_strPath, m_strTemp;
  int m_fd = -1;
  bool m_bExists = false;
  int m_nError = 0;
};

// A BMP file at path: whole when its headers and size agree; begun when it
// holds more than its headers.
struct BMP_FILE_STATE {
  bool bWhole = false, bBegun = false;
};
BMP_FILE_STATE InspectBmpFile(const std::string& path);

}  // namespace lumora::cli
