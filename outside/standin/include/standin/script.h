// What every stand-in of an outside component shares: its script, the
// answers a test sets for it, and its record, what it was asked.
//
// A script is the registry key HKLM "Software\StandIns\<name>" (32-bit view,
// so 32-bit and 64-bit processes read the same one); a record is the file
// "C:\Windows\Temp\StandIns\<name>.log" of the system root, one line per call,
// its fields separated by tabs. Both are shared by every process of the root,
// so a tool started as a program of its own is scripted and recorded alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace standin {

// "Software\StandIns\<name>" (a name may hold a subkey: "ScannerFake\NVRAM").
std::string ScriptKeyPath(std::string_view name);

// Reads of a script value; nullopt when it is absent or of another type.
std::optional<DWORD> ScriptDword(std::string_view name, const char* value);
std::optional<std::string> ScriptString(std::string_view name, const char* value);
std::optional<std::vector<std::string>> ScriptStrings(std::string_view name, const char* value);
// The names of a script key's values, in the registry's order.
std::vector<std::string> ScriptValueNames(std::string_view name);

// Writes, for tests and for stand-ins that keep state (false on failure).
bool SetScriptDword(std::string_view name, const char* value, DWORD data);
bool SetScriptString(std::string_view name, const char* value, std::string_view data);
bool SetScriptStrings(std::string_view name, const char* value, const std::vector<std::string>& data);
bool ClearScriptValue(std::string_view name, const char* value);

// Appends one line of fields to the stand-in's record.
void Record(std::string_view name, const std::vector<std::string>& fields);
// Every line recorded so far, split into its fields.
std::vector<std::vector<std::string>> Records(std::string_view name);
// Empties the record.
void ClearRecords(std::string_view name);

// "0x8000FFFF": an HRESULT or other code as records and scripts write it.
std::string Hex(DWORD value);
// UTF-16 text to ANSI and back (Windows-1252).
std::string Narrow(const char16_t* text);
std::u16string Widen(std::string_view text);

}  // namespace standin
