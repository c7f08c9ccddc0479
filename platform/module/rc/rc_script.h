// The resource script's statements: STRINGTABLE, RCDATA, DIALOG/DIALOGEX,
// VERSIONINFO, LANGUAGE, named custom types ("101 REGISTRY "x.rgs"") and
// ICON (the file's images and their group).
#pragma once

#include <filesystem>
#include <vector>

#include "rc_common.h"
#include "rc_expr.h"
#include "rc_preprocessor.h"

namespace lumora::rc {

// Resources are given the language of the last LANGUAGE statement; without
// one, US English as the Windows tool assumes.
inline constexpr std::uint16_t kDefaultLanguage = 0x0409;

struct CompileResult {
  std::vector<Resource> resources;
  std::vector<std::filesystem::path> files;  // the script and every file it read
};

// Compiles a script; faults throw CompileError.
CompileResult CompileScript(const std::filesystem::path& script, const PreprocessOptions& options);

// Pieces the statement parsers share.
// One or more adjacent string literals, joined.
std::u16string ReadString(TokenCursor& cur);
// Memory options (PRELOAD, DISCARDABLE, ...) that mean nothing here.
void SkipMemoryOptions(TokenCursor& cur);
// LANGUAGE, CHARACTERISTICS or VERSION before a statement's body; true when
// one was read.
bool ParseCommonOption(TokenCursor& cur, std::uint16_t& language);
std::uint16_t ParseLanguage(TokenCursor& cur);

std::vector<std::uint8_t> ParseDialog(TokenCursor& cur, bool extended, std::uint16_t& language);
// An .ico file's images, and the group resource that lists them under ids
// firstId, firstId + 1, ...
struct IconResources {
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<std::uint8_t> group;
};
IconResources SplitIconFile(const std::string& file, std::uint16_t firstId, const SourcePos& pos);

std::vector<std::uint8_t> ParseVersionInfo(TokenCursor& cur, std::uint16_t& language);

}  // namespace lumora::rc
