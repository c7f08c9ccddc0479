#include "profile/spf_parser.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kDelimiters = " ,\t\n\r";

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text as lines: each up to and including its "\n", or kMaxLineChars
// characters of a longer one. A last line without "\n" is never delivered.
class CLineReader {
 public:
  explicit CLineReader(const char* pszText) : m_rest(pszText) {}

  bool Next(std::string_view& line) {
    size_t limit = std::min(m_rest.size(), static_cast<size_t>(spfparser::kMaxLineChars));
    size_t end = m_rest.substr(0, limit).find('\n');
    if (end != std::string_view::npos) {
      ++end;
    } else if (limit == static_cast<size_t>(spfparser::kMaxLineChars)) {
      end = limit;
    } else {
      return false;
    }
    line = m_rest.substr(0, end);
    m_rest.remove_prefix(end);
    return true;
  }

 private:
  std::string_view m_rest;
};

// Splits off the next token of a line; false when none is left.
bool NextToken(std::string_view& line, std::string_view& token) {
  size_t start = line.find_first_not_of(kDelimiters);
  if (start == std::string_view::npos) {
    line = {};
    return false;
  }
  line.remove_prefix(start);
  size_t end = std::min(line.find_first_of(kDelimiters), line.size());
  token = line.substr(0, end);
  line.remove_prefix(end);
  return true;
}

bool MatchesKey(std::string_view token, std::string_view key) {
  if (token.size() != key.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (Upper(token[i]) != key[i]) return false;
  }
  return true;
}

// The number a token begins with, whatever follows it; 0.0 when it begins
// with none. A point is the decimal separator whatever the locale.
double TokenNumber(std::string_view token) {
  if (token.size() > 1 && token[0] == '+' && token[1] != '-') token.remove_prefix(1);
  double value = 0.0;
  auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // As the C library reads it: too small is 0, too large is infinite (and
    // so out of every section's range).
    std::string_view number(token.data(), static_cast<size_t>(result.ptr - token.data()));
    size_t e = number.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-') return 0.0;
    return number.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
  }
  return result.ec == std::errc() ? value : 0.0;
}

std::string SectionKey(const char* pszName, const char* pszCode) {
  std::string key;
  for (const char* p = pszName; *p; ++p) key += Upper(*p);
  if (pszCode && *pszCode) {
    key += '_';
    for (const char* p = pszCode; *p; ++p) key += Upper(*p);
  }
  return key;
}

}  // namespace

bool LookupSection(const char* pszName, const char* pszCode, double* pdValues, int nCount, const char* pszText) {
  if (!pszText || !pszName) return false;
  std::string key = SectionKey(pszName, pszCode);
  CLineReader lines(pszText);
  std::string_view line;
  std::string_view token;
  for (;;) {
    if (!lines.Next(line)) return false;
    if (line.starts_with("//") || line.starts_with("#")) continue;
    if (NextToken(line, token) && MatchesKey(token, key)) break;
  }
  // The numbers start on the line after the key line.
  line = {};
  int nRead = 0;
  for (int steps = 0; nRead < nCount && steps < spfparser::kMaxSteps; ++steps) {
    if (NextToken(line, token)) {
      pdValues[nRead++] = TokenNumber(token);
    } else if (!lines.Next(line)) {
      return false;
    }
  }
  return nRead == nCount;
}

bool inRange(const double* pdValues, double low, double high, int nCount) {
  for (int i = 0; i < nCount; ++i) {
    if (!(low <= pdValues[i] && pdValues[i] <= high)) return false;
  }
  return true;
}

double ProfileVersion(const char* pszText) {
  double version = 0.0;
  return LookupSection("VERSION", nullptr, &version, 1, pszText) ? version : 0.0;
}
