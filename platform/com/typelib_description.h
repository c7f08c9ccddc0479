// The TYPELIB resource: a small text description of a type library, one
// declaration a line (blank lines and lines starting with '#' are skipped):
//
//   library SCANLIBLib {LIBID} 1.0 "scanlib 1.0 Type Library"
//   coclass SCANLIB {CLSID} "scanlib scanner Class"
//   interface IScanner {IID}
//   record __MIDL_IKQScanDriverInfo_0001
//
// The library line comes first and once; registration needs only it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

namespace lumora::com {

struct TypeLibMember {
  std::string kind;  // "coclass", "interface" or "record"
  std::string name;
  GUID guid{};
  std::string helpString;
};

struct TypeLibDescription {
  std::string name;
  GUID libid{};
  WORD major = 0;
  WORD minor = 0;
  std::string helpString;
  std::vector<TypeLibMember> members;
};

std::optional<TypeLibDescription> ParseTypeLibDescription(std::string_view text, std::string* error);

}  // namespace lumora::com
