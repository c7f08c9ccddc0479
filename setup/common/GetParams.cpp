#include "GetParams.h"

#include <cstring>

#include "lumora/sysroot.h"
#include "win/strings.h"

namespace {

const HKEY kDefaultRoot = reinterpret_cast<HKEY>(~static_cast<ULONG_PTR>(0));

// The 64-bit co-installer reaches the 32-bit programs' software keys; a 32-bit
// program is in that view already.
REGSAM View() { return lumora::ProcessBitness() == 64 ? KEY_WOW64_32KEY : 0; }

// REG_BINARY data gets a NUL after it, written inside the caller's buffer
// only: data that fills the buffer (up to 260 bytes) loses its last byte to it.
void TerminateBinary(DWORD type, char* buffer, DWORD bufferSize, DWORD got) {
  if (type != REG_BINARY || bufferSize == 0) return;
  if (got < bufferSize) {
    buffer[got] = '\0';
  } else if (got == bufferSize && got <= GetParams::kBufferSize) {
    buffer[bufferSize - 1] = '\0';
  }
}

}  // namespace

GetParams::GetParams() : m_root(kDefaultRoot) {}
GetParams::GetParams(const char* key) : m_key(key ? key : ""), m_root(kDefaultRoot) {}
GetParams::GetParams(const std::string& key) : m_key(key), m_root(kDefaultRoot) {}
GetParams::GetParams(HKEY root, const std::string& key) : m_key(key), m_root(root) {}

void GetParams::SetKey(const char* key) { SetKey(kDefaultRoot, key); }
void GetParams::SetKey(HKEY root, const char* key) {
  m_root = root;
  m_key = key ? key : "";
}
void GetParams::CopyKey(const GetParams& other) { m_key = other.m_key; }

HKEY GetParams::Root() const { return m_root == kDefaultRoot ? HKEY_LOCAL_MACHINE : m_root; }

int GetParams::Open(HKEY* key) const {
  return RegOpenKeyExA(Root(), m_key.c_str(), 0, KEY_ALL_ACCESS | View(), key) == ERROR_SUCCESS ? 0 : 1;
}

int GetParams::Create(HKEY* key) const {
  char noClass[] = "";
  return RegCreateKeyExA(Root(), m_key.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | View(),
                         nullptr, key, nullptr) == ERROR_SUCCESS
             ? 0
             : 1;
}

int GetParams::RetrieveData(const char* name, char* buffer, DWORD size) const {
  HKEY key;
  if (Open(&key)) return 1;
  int failed;
  if (!buffer) {
    failed = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ? 0 : 1;
  } else {
    DWORD type = REG_NONE;
    DWORD got = size;
    failed = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &got) == ERROR_SUCCESS
                 ? 0
                 : 1;
    if (!failed) TerminateBinary(type, buffer, size, got);
  }
  RegCloseKey(key);
  return failed;
}

int GetParams::RetrieveData(std::string name, std::string& result) const {
  if (name.empty()) {
    HKEY key;
    if (Open(&key)) return 1;
    const LSTATUS status = RegQueryValueExA(key, nullptr, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return static_cast<int>(status);
  }
  char buffer[kBufferSize] = {};
  if (RetrieveData(name.c_str(), buffer, kBufferSize)) return 1;
  result.assign(buffer, strnlen(buffer, kBufferSize));
  return 0;
}

int GetParams::SetValue(const char* name, DWORD type, const void* data, DWORD size) const {
  HKEY key;
  if (Create(&key)) return 1;
  // A value that could not be stored is a failure, not a success.
  const LSTATUS status = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 0 : 1;
}

int GetParams::WriteString(const char* name, const char* data) const {
  const char* text = data ? data : "";
  return SetValue(name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

int GetParams::WriteString(std::string name, const std::string& data) const {
  return SetValue(name.c_str(), REG_SZ, data.c_str(), static_cast<DWORD>(data.size() + 1));
}

int GetParams::WriteString(std::string name, const std::u16string& data) const {
  HKEY key;
  if (Create(&key)) return 1;
  const std::u16string wideName = lumora::AnsiToWide(name.c_str());
  const LSTATUS status = RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                        static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 0 : 1;
}

int GetParams::IncrementTrailingNumber(std::string& text) const {
  size_t digits = text.size();
  while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9') --digits;
  if (digits == text.size()) return 1;
  // Stepped as a decimal number of any length, so "99" becomes "100" and a
  // long run of digits cannot overflow.
  std::string number = text.substr(digits);
  size_t i = number.size();
  while (i > 0 && number[i - 1] == '9') number[--i] = '0';
  if (i == 0) {
    number.insert(number.begin(), '1');
  } else {
    ++number[i - 1];
  }
  number.erase(0, number.find_first_not_of('0'));
  text.resize(digits);
  text += number;
  return 0;
}

void GetParams::IncrementTrailingNumber(char* text, size_t size) const {
  if (!text || size == 0) return;
  std::string stepped(text, strnlen(text, size));
  if (stepped.size() == size || IncrementTrailingNumber(stepped)) return;
  // A carry adds a character ("x9" -> "x10"); a text that no longer fits
  // stays as it was rather than run past the buffer or lose its end.
  if (stepped.size() >= size) return;
  std::memcpy(text, stepped.c_str(), stepped.size() + 1);
}
