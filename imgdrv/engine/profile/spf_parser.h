// The scanner profile text: named sections of numbers, looked up by name.
#pragma once

namespace spfparser {
// A line holds at most this many characters; a longer one reads as several.
inline constexpr int kMaxLineChars = 511;
// Tokens read and lines fetched while a section's numbers are read.
inline constexpr int kMaxSteps = 10000;
}  // namespace spfparser

// Finds the first line of pszText whose first token, in upper case, is the
// section key (pszName in upper case, followed by "_" and pszCode when the
// sensor-maker code is not empty) and reads the nCount numbers that follow it
// on the next lines. True only when the key line was found and all nCount
// numbers were read; pdValues may then hold some of them.
bool LookupSection(const char* pszName, const char* pszCode, double* pdValues, int nCount, const char* pszText);

// True when low <= value <= high holds for each of the first nCount values.
bool inRange(const double* pdValues, double low, double high, int nCount);

// The profile version: the "VERSION" section's number, 0.0 without one.
double ProfileVersion(const char* pszText);
