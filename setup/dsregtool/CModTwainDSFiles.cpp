// The file side of CModTwainDS: the data-source files and folders below
// twain_32.
#include <cerrno>
#include <cstring>
#include <string>

#include "CModTwainDS.h"
#include "win/crt.h"

namespace {

constexpr const char* kGenericDataSource = "kqtwainsrc";
constexpr const char* kActiveExtension = ".ds";

// The length is tested first, so a match also guarantees that a NUL follows the four digits;
// NextDataSourceFolder copies it along.
bool IsInstanceNumber(const char* text) {
  if (std::strlen(text) != 4) return false;
  for (int i = 0; i < 4; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

// FILE_ATTRIBUTE_NORMAL drops the read-only and hidden attributes, which can make a later delete
// or overwrite fail. The callers here go on after false, as the next operation shows whether it
// mattered.
bool CModTwainDS::ClearAttributes(const std::string& path) {
  if (SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL)) return true;
  Log("SetFileAttributes failed on %s", path.c_str());
  Log("GetLastError returned %d", static_cast<int>(GetLastError()));
  return false;
}

void CModTwainDS::ClearAndRemoveFile(const std::string& path) {
  ClearAttributes(path);
  if (_tremove(path.c_str()) != 0) {
    // Saved at once, because the file work of logging may change errno.
    const int error = errno;
    Log("_tremove failed on %s", path.c_str());
    Log("errno = %d", error);
  } else {
    Log("_tremove succefully removed %s", path.c_str());
  }
}

// With the prefix kqql_ and instance 0003, adding renames kqql_0003\kqql_0003 to kqql_0003.ds in
// the same folder. Removing deletes the .ds instead of renaming it back. Failures are at most
// logged, so one scanner's trouble doesn't stop the caller's loop.
void CModTwainDS::RenameOrRemoveDataSource(const char* instance, bool add) {
  const std::string folder = Folder(instance);
  const std::string inactive = InactiveFile(instance);
  const std::string active = inactive + kActiveExtension;
  if (add) {
    LogLabel("Existing File:", inactive);
    LogLabel("New File:", active);
    // Fails when there is nothing to activate or the .ds is already there.
    MoveFileA(inactive.c_str(), active.c_str());
    return;
  }
  LogLabel("Existing File:", active);
  LogLabel("New File:", inactive);
  if (!SetFileAttributesA(active.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    Log("SetFileAttributes failed, GetLastError returned %d", static_cast<int>(GetLastError()));
  }
  DeleteFileA(active.c_str());
  if (!SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    Log("SetFileAttributes failed, GetLastError returned %d", static_cast<int>(GetLastError()));
  }
  // Stays while it holds files, such as the inactive data source.
  RemoveDirectoryA(folder.c_str());
}

// Adding puts a fresh copy of the generic source in place as the .ds; removing deletes the .ds and
// then the folder. In both cases the inactive file is deleted first, so it is gone even if the
// generic source turns out to be missing.
void CModTwainDS::CopyGenericDataSource(const char* instance, bool add) {
  const std::string folder = Folder(instance);
  const std::string inactive = InactiveFile(instance);
  const std::string active = inactive + kActiveExtension;
  const std::string generic = std::string(m_szTwainDir) + "\\" + kGenericDataSource;
  Log("m_szTwainDir = %s", m_szTwainDir);
  Log("szTwainDir = %s", folder.c_str());
  Log("szFileName = %s", inactive.c_str());
  Log("szFileNameDs = %s", active.c_str());
  Log("szFileNameGenericDs = %s", generic.c_str());

  if (m_utils.FileExists(inactive)) ClearAndRemoveFile(inactive);
  // CopyFileA can't overwrite a read-only or hidden file, so an existing .ds is made writable
  // before the copy.
  if (m_utils.FileExists(active)) ClearAttributes(active);

  if (add) {
    if (!m_utils.FileExists(generic)) {
      Log("Failed to find szFileNameGenericDs = %s", generic.c_str());
      return;
    }
    // A failed _mkdir is logged but doesn't end the function; the copy is still tried and logs its
    // own result.
    if (!m_utils.FileExists(folder) && _mkdir(folder.c_str()) != 0) {
      const int error = errno;
      Log("_mkdir fail to create %s", folder.c_str());
      Log("errno = %d", error);
    }
    // FALSE allows overwriting, so running the function again refreshes a data source that is
    // already there.
    if (CopyFileA(generic.c_str(), active.c_str(), FALSE)) {
      Log("CopyFile succeeded on %s", generic.c_str());
      Log("Copied to %s", active.c_str());
    } else {
      Log("CopyFile failed");
      Log("GetLastError returned %d", static_cast<int>(GetLastError()));
    }
    return;
  }

  if (m_utils.FileExists(active)) ClearAndRemoveFile(active);
  if (!SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL)) {
    Log("SetFileAttributes failed, GetLastError returned %d", static_cast<int>(GetLastError()));
  }
  // _rmdir removes only an empty folder; one that still holds other files stays, with a line in
  // the log.
  if (_rmdir(folder.c_str()) != 0) Log("_trmdir failed, errno = %d", errno);
}

// Each call hands out the entry found earlier and already looks up the next one, so the caller may
// delete the returned folder. With kqql_0001 and kqql_0002, the first call gives 0001 and the
// second gives 0002 and closes the search. The third returns false, and a fourth would start
// again. Entries that don't fit are skipped within the call.
bool CModTwainDS::NextDataSourceFolder(char* out) {
  const size_t prefixLength = std::strlen(m_pszFilePrefix ? m_pszFilePrefix : "");
  for (;;) {
    if (m_hFind == INVALID_HANDLE_VALUE) {
      if (m_bFindEnded) {  // the walk is over; the next call starts it again
        m_bFindEnded = false;
        return false;
      }
      const std::string pattern = std::string(m_szTwainDir) + "\\" + (m_pszFilePrefix ? m_pszFilePrefix : "") + "*";
      m_hFind = FindFirstFileA(pattern.c_str(), &m_findData);
      // With no match at all there is no walk to end, so m_bFindEnded stays false and the next
      // call searches again.
      if (m_hFind == INVALID_HANDLE_VALUE) return false;
    }
    const char* name = m_findData.cFileName;
    // With the five-character prefix kqql_, the name kqql_0003 leaves 0003. A search pattern can
    // also match a file's short 8.3 name, so the long name may be shorter than the prefix; the
    // empty text then fails the digit test.
    const char* rest = std::strlen(name) >= prefixLength ? name + prefixLength : "";
    // Only a name that is the prefix and four digits names a scanner's
    // folder; anything else would lead to another folder than the one found.
    const bool usable = IsInstanceNumber(rest);
    // This must happen before FindNextFileA, which overwrites the buffer that `rest` points into.
    // The caller's buffer needs room for kInstanceSize bytes.
    if (usable) std::memcpy(out, rest, kInstanceSize);
    if (!FindNextFileA(m_hFind, &m_findData)) {
      FindClose(m_hFind);
      m_hFind = INVALID_HANDLE_VALUE;
      m_bFindEnded = true;
    }
    if (usable) return true;
  }
}
