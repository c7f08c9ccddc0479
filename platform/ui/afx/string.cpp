// CString.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "afxwin.h"

int CString::Compare(const char* s) const { return std::strcmp(m_s.c_str(), s ? s : ""); }
int CString::CompareNoCase(const char* s) const { return strcasecmp(m_s.c_str(), s ? s : ""); }

int CString::Find(const char* s, int start) const {
  if (!s || start < 0) return -1;
  auto at = m_s.find(s, static_cast<std::size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(char c, int start) const {
  char s[2] = {c, 0};
  return Find(s, start);
}

int CString::ReverseFind(char c) const {
  auto at = m_s.rfind(c);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int n) const { return CString(m_s.substr(0, static_cast<std::size_t>(std::max(n, 0)))); }

CString CString::Right(int n) const {
  // Clamping k to the length keeps the subtraction below from wrapping: Right(10) of "abc" gives k
  // = 3 and returns the whole text.
  std::size_t k = std::min(static_cast<std::size_t>(std::max(n, 0)), m_s.size());
  return CString(m_s.substr(m_s.size() - k));
}

CString CString::Mid(int first, int n) const {
  auto from = static_cast<std::size_t>(std::max(first, 0));
  // substr throws for a start beyond the end, so this test has to come first. A negative n below
  // takes the rest of the text.
  if (from >= m_s.size()) return {};
  return CString(m_s.substr(from, n < 0 ? std::string::npos : static_cast<std::size_t>(n)));
}

CString& CString::MakeUpper() {
  // toupper is undefined for negative values other than EOF, so bytes above 0x7F go through
  // unsigned char first.
  for (char& c : m_s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : m_s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::TrimLeft() {
  std::size_t n = 0;
  while (n < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[n]))) ++n;
  m_s.erase(0, n);
  return *this;
}

CString& CString::TrimRight() {
  while (!m_s.empty() && std::isspace(static_cast<unsigned char>(m_s.back()))) m_s.pop_back();
  return *this;
}

int CString::Replace(const char* from, const char* to) {
  if (!from || !*from) return 0;
  std::string with = to ? to : "";
  int count = 0;
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again: "a" to "aa" in "aa" gives "aaaa" and a count of 2.
  for (std::size_t at = m_s.find(from); at != std::string::npos; at = m_s.find(from, at + with.size())) {
    m_s.replace(at, std::strlen(from), with);
    ++count;
  }
  return count;
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
  va_list copy;
  // The measuring pass uses up the argument list it reads, so it gets a copy and `args` stays
  // fresh for the second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) {
    m_s.clear();
    return;
  }
  // vsnprintf also writes a terminating zero, which n does not count; the extra byte takes it and
  // the last resize drops it.
  m_s.assign(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(m_s.data(), m_s.size(), format, args);
  m_s.resize(static_cast<std::size_t>(n));
}

BOOL CString::LoadString(UINT id) {
  const WCHAR* text = nullptr;
  // With a size of 0, LoadStringW stores a pointer to the resource's own text and returns its
  // length, so this call only measures. On failure m_s keeps its old text.
  int n = LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0) return FALSE;
  std::string s(static_cast<std::size_t>(n) * 3 + 1, '\0');
  s.resize(static_cast<std::size_t>(LoadStringA(AfxGetResourceHandle(), id, s.data(), static_cast<int>(s.size()))));
  m_s = std::move(s);
  return TRUE;
}

char* CString::GetBuffer(int minLength) {
  // Only ever grows the string. The pointer holds until the string is next changed, and
  // ReleaseBuffer must then set the real length.
  if (minLength > 0 && m_s.size() < static_cast<std::size_t>(minLength)) m_s.resize(static_cast<std::size_t>(minLength));
  return m_s.data();
}

void CString::ReleaseBuffer(int length) {
  // A negative length cuts at the first zero byte; any other is capped at the present size, so
  // this never lengthens the string.
  if (length < 0) m_s.resize(std::strlen(m_s.c_str()));
  else m_s.resize(std::min(static_cast<std::size_t>(length), m_s.size()));
}
