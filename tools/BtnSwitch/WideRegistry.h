// The switch's registry access in UTF-16: texts of at most 259 characters,
// subkey names by index, and keys closed when they go out of scope.
#pragma once

#include <string>

#include "windows.h"

inline constexpr DWORD kMaxRegText = 259;

class CWideKey {
 public:
  CWideKey() = default;
  explicit CWideKey(HKEY key) : m_hKey(key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) ? nullptr : key) {}
  ~CWideKey() { Close(); }
  CWideKey(const CWideKey&) = delete;
  CWideKey& operator=(const CWideKey&) = delete;

  bool Open(HKEY parent, const std::u16string& sub, REGSAM sam);
  // Creates or opens the key (non-volatile, full access).
  bool Create(HKEY parent, const std::u16string& sub);
  void Close();
  HKEY Get() const { return m_hKey; }

  // The REG_SZ value; empty when it is absent, of another type or longer
  // than kMaxRegText characters.
  std::u16string Text(const char16_t* name) const;
  bool SetText(const char16_t* name, const std::u16string& text) const;
  // The index-th subkey's name (at most kMaxRegText characters); false at the end.
  bool SubkeyName(DWORD index, std::u16string* name) const;

 private:
  HKEY m_hKey = nullptr;
};

// The Image device class key, opened for reading.
HKEY OpenImageClassKey();

// UTF-16 to the dialog's ANSI texts and back.
std::string ToAnsi(const std::u16string& text);
std::u16string FromAnsi(const std::string& text);
