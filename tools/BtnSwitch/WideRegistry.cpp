/*
 * Wraps registry keys in an owning handle and converts text between UTF-16 and the ANSI code page.
 * A CWideKey holds one key at a time: Open and Create close the former one first and leave null on
 * failure. Reads and writes through a null key fail rather than reach the registry, so callers can
 * chain them.
 */
#include "WideRegistry.h"

#include <vector>

#include "win/setupapi.h"

bool CWideKey::Open(HKEY parent, const std::u16string& sub, REGSAM sam) {
  Close();
  if (!parent) return false;
  if (RegOpenKeyExW(parent, sub.c_str(), 0, sam, &m_hKey) == ERROR_SUCCESS) return true;
  m_hKey = nullptr;
  return false;
}

bool CWideKey::Create(HKEY parent, const std::u16string& sub) {
  Close();
  if (!parent) return false;
  if (RegCreateKeyExW(parent, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_hKey,
                      nullptr) == ERROR_SUCCESS)
    return true;
  m_hKey = nullptr;
  return false;
}

void CWideKey::Close() {
  if (m_hKey) RegCloseKey(m_hKey);
  m_hKey = nullptr;
}

std::u16string CWideKey::Text(const char16_t* name) const {
  char16_t buf[kMaxRegText + 1] = {};
  // The size is in bytes: 260 characters make 520. A longer value fails with ERROR_MORE_DATA and
  // reads as empty.
  DWORD type = 0, size = sizeof buf;
  if (!m_hKey || RegQueryValueExW(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  // Registry data may lack its terminator, so one is set here. "Name" stored with its terminator
  // is 10 bytes, giving index 5; a full 520 bytes would give 260 and is held to 259.
  buf[size / sizeof(char16_t) < kMaxRegText ? size / sizeof(char16_t) : kMaxRegText] = u'\0';
  return buf;
}

bool CWideKey::SetText(const char16_t* name, const std::u16string& text) const {
  // Cut to 259 characters so that, with the terminator, the value still fits the buffer in Text.
  const std::u16string value = text.substr(0, kMaxRegText);
  return m_hKey && RegSetValueExW(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

bool CWideKey::SubkeyName(DWORD index, std::u16string* name) const {
  char buf[kMaxRegText + 1] = {};
  if (!m_hKey || RegEnumKeyA(m_hKey, index, buf, sizeof buf) != ERROR_SUCCESS) return false;
  *name = FromAnsi(buf);
  return true;
}

HKEY OpenImageClassKey() {
  HKEY key = SetupDiOpenClassRegKey(&GUID_DEVCLASS_IMAGE, KEY_READ);
  // SetupDiOpenClassRegKey reports failure as INVALID_HANDLE_VALUE, which the null checks
  // elsewhere would take for an open key.
  return key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) ? nullptr : key;
}

std::string ToAnsi(const std::u16string& text) {
  if (text.empty()) return {};
  // A length of -1 makes the count include the terminator, so the buffer can be returned as a C
  // string.
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::vector<char> buf(static_cast<std::size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buf.data(), n, nullptr, nullptr);
  return buf.data();
}

std::u16string FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::vector<char16_t> buf(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buf.data(), n);
  return buf.data();
}
