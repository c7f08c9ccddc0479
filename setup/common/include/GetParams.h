// One registry key (a root and a path) through which the set-up code reads and
// writes string values. No key stays open between calls. Results are failure
// flags: 0 is success.
#pragma once

#include <string>

#include "win/registry.h"

class GetParams {
 public:
  GetParams();
  explicit GetParams(const char* key);
  explicit GetParams(const std::string& key);
  GetParams(HKEY root, const std::string& key);
  virtual ~GetParams() = default;

  void SetKey(const char* key);
  void SetKey(HKEY root, const char* key);
  void CopyKey(const GetParams& other);
  const char* GetKey() const { return m_key.c_str(); }

  // A null buffer tests whether the value exists.
  int RetrieveData(const char* name, char* buffer, DWORD size) const;
  // An empty name tests whether the key has a default value (the result is
  // then the registry's error code).
  int RetrieveData(std::string name, std::string& result) const;

  int WriteString(const char* name, const char* data) const;
  int WriteString(std::string name, const std::string& data) const;
  int WriteString(std::string name, const std::u16string& data) const;

  // Steps the decimal number that ends the text ("ButNameInf1" -> "ButNameInf2").
  int IncrementTrailingNumber(std::string& text) const;
  // The same in a buffer of `size` bytes; unchanged when the stepped text
  // does not fit (or the buffer holds no ended text).
  void IncrementTrailingNumber(char* text, size_t size) const;

  static constexpr DWORD kBufferSize = 260;

 private:
  HKEY Root() const;
  int Open(HKEY* key) const;
  int Create(HKEY* key) const;
  int SetValue(const char* name, DWORD type, const void* data, DWORD size) const;

  std::string m_key;
  HKEY m_root;
};
