// Page files written whole or not at all, and the system's texts of what
// stopped a write.
#include "page_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "win/errors.h"

namespace lumora::cli {
namespace {

namespace fs = std::filesystem;

// Builds each page in a temporary file, works out from a DIB's info header how many bytes it must
// hold, and turns file errors into system texts. A CPageFile goes through Open, WriteAt and
// Commit; Discard, which the destructor also calls, removes whatever was not committed. DibLayout
// supplies the sizes by which InspectBmpFile judges a file.
constexpr DWORD kFacilityWin32 = 7;  // HRESULT_FROM_WIN32

// Win32 file errors as the errno they come from here.
constexpr struct {
  DWORD win32;
  int err;
} kFileErrors[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT},     {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_DISK_FULL, ENOSPC},      {ERROR_DIRECTORY, ENOTDIR},         {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_ALREADY_EXISTS, EEXIST}, {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
};

std::uint32_t U32(const BYTE* p) {
  // The top byte is widened before its shift because 0x80 and above would not fit a signed int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

fs::path Folder(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

std::string SystemErrorText(int err) { return std::strerror(err); }

std::string FileErrorText(HRESULT hr) {
  if (hr == STG_E_MEDIUMFULL) return SystemErrorText(ENOSPC);
  // For example, 0x80070005 has facility 7 and code 5, access denied, so it gets the text of
  // EACCES.
  if (HRESULT_FACILITY(hr) != kFacilityWin32 || SUCCEEDED(hr)) return {};
  for (const auto& e : kFileErrors)
    if (HRESULT_CODE(hr) == e.win32) return SystemErrorText(e.err);
  return {};
}

bool CheckOutputFolder(const std::string& path, int* err) {
  // A file made and removed again is the one test that answers for every
  // cause: a missing folder, a file in a folder's place, permissions, a
  // read-only or full file system.
  std::string probe = (Folder(path) / ".lumora-probe-XXXXXX").string();
  // mkstemp replaces the X's in probe itself, so the unlink below removes the very file made here.
  const int fd = mkstemp(probe.data());
  if (fd < 0) return *err = errno, false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

DIB_LAYOUT DibLayout(const BYTE* info, std::size_t have) {
  if (have < 40) return {};
  const std::uint32_t size = U32(info), used = U32(info + 32);
  const auto width = static_cast<std::int32_t>(U32(info + 4)), height = static_cast<std::int32_t>(U32(info + 8));
  const unsigned bits = info[14] | info[15] << 8;
  // A header of at most 1024 bytes and 256 colours of 4 bytes fit the 2048 bytes InspectBmpFile
  // reads after the file header. INT32_MIN is refused because it cannot be negated.
  if (size < 40 || size > 1024 || width <= 0 || height == 0 || height == INT32_MIN || !bits || bits > 64 || used > 256)
    return {};
  const std::uint64_t colours = used ? used : bits <= 8 ? 1u << bits : 0;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which gives 32 bytes.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t headers = size + 4 * colours;
  return {headers, headers + stride * static_cast<std::uint64_t>(height < 0 ? -height : height)};
}

// Checks nothing itself, so info should have passed DibLayout first. With a 40-byte header, 8 bits
// and no colour count, the pixels start at 14 + 40 + 1024 = 1078.
void BmpFileHeader(const BYTE* info, std::uint64_t dibSize, BYTE header[14]) {
  const unsigned bits = info[14] | info[15] << 8;
  const std::uint32_t used = U32(info + 32), colours = used ? used : bits <= 8 ? 1u << bits : 0;
  const auto offset = static_cast<std::uint32_t>(14 + U32(info) + 4 * colours);
  const auto size = static_cast<std::uint32_t>(14 + dibSize);
  std::memset(header, 0, 14);
  header[0] = 'B', header[1] = 'M';
  for (int i = 0; i < 4; ++i)
    header[2 + i] = static_cast<BYTE>(size >> 8 * i), header[10 + i] = static_cast<BYTE>(offset >> 8 * i);
}

CPageFile::CPageFile(std::string path) : m_strPath(std::move(path)) {
  const fs::path p(m_strPath);
  // Staying in the page's folder keeps the later rename within one file system.
  m_strTemp = (p.parent_path() / ("." + p.filename().string() + ".part")).string();
}

CPageFile::~CPageFile() { Discard(); }

bool CPageFile::Open() {
  Discard();
  m_fd = open(m_strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (m_fd < 0) return m_nError = errno, false;
  m_bExists = true;
  return true;
}

// Writes at absolute offsets, so rows may come in any order. Short writes are continued, and a
// write of zero bytes counts as a full disk rather than looping forever.
bool CPageFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n) {
    const ssize_t put = pwrite(m_fd, p, n, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return m_nError = put < 0 ? errno : ENOSPC, false;
    p += put, n -= static_cast<std::size_t>(put), offset += static_cast<std::uint64_t>(put);
  }
  return true;
}

bool CPageFile::Commit() {
  if (m_fd >= 0) {
    // A failed close can be the first word of a full disk.
    const int rc = close(m_fd);
    // Cleared before the result is checked, so Discard cannot close the descriptor twice;
    // m_bExists stays set on failure, so the temporary file is still removed.
    m_fd = -1;
    if (rc != 0) return m_nError = errno, false;
  }
  if (!m_bExists) return m_nError = ENOENT, false;
  if (std::rename(m_strTemp.c_str(), m_strPath.c_str()) != 0) return m_nError = errno, false;
  m_bExists = false;
  return true;
}

void CPageFile::Discard() {
  if (m_fd >= 0) close(m_fd), m_fd = -1;
  if (m_bExists) unlink(m_strTemp.c_str()), m_bExists = false;
}

BMP_FILE_STATE InspectBmpFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> head(14 + 2048);
  in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  // 54 is the 14-byte file header plus the smallest info header accepted.
  if (got < 54 || head[0] != 'B' || head[1] != 'M') return {};
  const DIB_LAYOUT dib = DibLayout(head.data() + 14, got - 14);
  std::error_code ec;
  const std::uint64_t size = fs::file_size(path, ec);
  if (!dib.qwTotal || ec) return {};
  return {size == 14 + dib.qwTotal && U32(head.data() + 2) == size, size > 14 + dib.qwHeaders};
}

}  // namespace lumora::cli
