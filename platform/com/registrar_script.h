// The registrar's script language, parsed into a tree the registrar runs
// forwards (register) and backwards (unregister).
//
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {...} = s 'Name'
//       {
//         InprocServer32 = s '%MODULE%'
//         {
//           val ThreadingModel = s 'Both'
//         }
//       }
//     }
//   }
//
// Tokens are separated by white space; 'quoted' text holds anything ('' is a
// quote). Values: s (REG_SZ), e (REG_EXPAND_SZ), d (REG_DWORD, decimal or
// 0x hex), b (REG_BINARY, hex digit pairs), m (REG_MULTI_SZ, parts split by
// \0). %NAME% takes a replacement, %% is a percent sign. Replacements are made
// inside each token once it is read, so no replacement text (a module path
// with a quote in it) can change the script's structure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/types.h"

namespace lumora::com {

enum class KeyFlag {
  kNone,
  kForceRemove,  // removed with its whole tree before it is made, and on unregistration
  kNoRemove,     // never removed; its subkeys still are
  kDelete,       // removed on registration, untouched on unregistration
};

struct ScriptValue {
  std::string name;  // empty: the key's default value
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct ScriptKey {
  std::string name;
  KeyFlag flag = KeyFlag::kNone;
  std::optional<ScriptValue> defaultValue;
  std::vector<ScriptValue> values;
  std::vector<ScriptKey> keys;
};

enum class ScriptRootKey { kClassesRoot, kCurrentUser, kLocalMachine };

struct ScriptRoot {
  ScriptRootKey root;
  std::vector<ScriptKey> keys;
};

// Replacement names are matched without regard to case.
using Replacements = std::vector<std::pair<std::string, std::string>>;

// The script's roots, or nothing with a message naming the fault.
std::optional<std::vector<ScriptRoot>> ParseRegistrarScript(std::string_view script, const Replacements& replacements,
                                                            std::string* error);

}  // namespace lumora::com
