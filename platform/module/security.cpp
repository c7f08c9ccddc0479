// Security descriptors and the SDDL text form. Descriptors are built and
// kept as Windows lays them out, but they grant nothing: named objects are
// reachable by the current user only.
#include "win/security.h"

#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "win/errors.h"
#include "win/memory.h"

// The header at the start of a binary ACL. AclSize counts these 8 bytes and all the ACEs that
// follow.
struct SECURITY_ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};
static_assert(sizeof(SECURITY_ACL) == 8);

namespace {

constexpr BYTE kAclRevision = 2;

// One SDDL code and the number it stands for. Codes combines such values with OR, while Ace takes
// a single one for the ACE type.
struct Code {
  std::string_view text;
  DWORD value;
};

// Well-known accounts by their SDDL aliases.
struct Alias {
  std::string_view text;
  std::string_view sid;
};
// The SIDs are kept as text and go through the same parser as a SID written out in full.
constexpr Alias kAliases[] = {
    {"WD", "S-1-1-0"},      {"CO", "S-1-3-0"},       {"CG", "S-1-3-1"},       {"OW", "S-1-3-4"},
    {"NU", "S-1-5-2"},      {"IU", "S-1-5-4"},       {"SU", "S-1-5-6"},       {"AN", "S-1-5-7"},
    {"PS", "S-1-5-10"},     {"AU", "S-1-5-11"},      {"RC", "S-1-5-12"},      {"SY", "S-1-5-18"},
    {"LS", "S-1-5-19"},     {"NS", "S-1-5-20"},      {"BA", "S-1-5-32-544"},  {"BU", "S-1-5-32-545"},
    {"BG", "S-1-5-32-546"}, {"PU", "S-1-5-32-547"},  {"AO", "S-1-5-32-548"},  {"SO", "S-1-5-32-549"},
    {"PO", "S-1-5-32-550"}, {"BO", "S-1-5-32-551"},  {"RE", "S-1-5-32-552"},  {"RU", "S-1-5-32-554"},
    {"RD", "S-1-5-32-555"}, {"NO", "S-1-5-32-556"},  {"MU", "S-1-5-32-558"},  {"LU", "S-1-5-32-559"},
    {"IS", "S-1-5-32-568"}, {"LW", "S-1-16-4096"},   {"ME", "S-1-16-8192"},   {"HI", "S-1-16-12288"},
    {"SI", "S-1-16-16384"},
};

// Compared with the whole field, so "A" and "AU" can't be confused.
constexpr Code kAceTypes[] = {{"A", 0x0},  {"D", 0x1},  {"AU", 0x2}, {"AL", 0x3}, {"OA", 0x5},
                              {"OD", 0x6}, {"OU", 0x7}, {"OL", 0x8}, {"ML", 0x11}};
constexpr Code kAceFlags[] = {{"OI", 0x1}, {"CI", 0x2}, {"NP", 0x4}, {"IO", 0x8}, {"ID", 0x10}, {"SA", 0x40}, {"FA", 0x80}};
// Every code here and in kAceFlags has two letters, so a run of them splits in one way only.
constexpr Code kRights[] = {
    {"GA", 0x10000000}, {"GR", 0x80000000}, {"GW", 0x40000000}, {"GX", 0x20000000}, {"RC", 0x00020000},
    {"SD", 0x00010000}, {"WD", 0x00040000}, {"WO", 0x00080000}, {"RP", 0x00000010}, {"WP", 0x00000020},
    {"CC", 0x00000001}, {"DC", 0x00000002}, {"LC", 0x00000004}, {"SW", 0x00000008}, {"LO", 0x00000080},
    {"DT", 0x00000040}, {"CR", 0x00000100}, {"FA", 0x001F01FF}, {"FR", 0x00120089}, {"FW", 0x00120116},
    {"FX", 0x001200A0}, {"KA", 0x000F003F}, {"KR", 0x00020019}, {"KW", 0x00020006}, {"KX", 0x00020019},
};
constexpr std::string_view kAclFlags[] = {"NO_ACCESS_CONTROL", "P", "AI", "AR"};

// Low byte first, whatever the byte order of the host. PutU32 builds on it and puts the low word
// first.
void PutU16(std::vector<BYTE>& out, WORD v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}
void PutU32(std::vector<BYTE>& out, DWORD v) {
  PutU16(out, static_cast<WORD>(v));
  PutU16(out, static_cast<WORD>(v >> 16));
}

// Turns SDDL text into the binary parts of a descriptor. Parse cuts the text into tagged parts and
// passes them to Sid or Acl; Acl passes each parenthesised group to Ace, which uses Codes, Guid
// and Sid for its fields. A false result may leave output half written, so callers must drop it.
// The text is viewed, not copied, and has to outlive the parser.
class SddlParser {
 public:
  explicit SddlParser(std::string_view text) : m_text(text) {}

  // The binary SID "S-1-<authority>-<sub>..." or an alias, appended to out.
  bool Sid(std::string_view sid, std::vector<BYTE>& out) {
    for (const Alias& a : kAliases) {
      // This goes one level deep, because the table's SIDs start with "S-1-" and match no alias.
      if (sid == a.text) return Sid(a.sid, out);
    }
    if (sid.substr(0, 4) != "S-1-") return false;
    std::vector<std::uint64_t> parts;
    for (std::string_view rest = sid.substr(4);;) {
      std::size_t dash = rest.find('-');
      std::string_view num = rest.substr(0, dash);
      // Fifteen digits stay far below the limit of 64 bits, so v can't overflow, and they are
      // enough for the largest 48-bit authority, 281474976710655.
      if (num.empty() || num.size() > 15) return false;
      std::uint64_t v = 0;
      for (char c : num) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
      }
      parts.push_back(v);
      if (dash == std::string_view::npos) break;
      rest = rest.substr(dash + 1);
    }
    // An authority and 1 to 15 sub-authorities of 32 bits.
    if (parts.size() < 2 || parts.size() > 16 || parts[0] >= (1ull << 48)) return false;
    // Revision, sub-authority count, the authority in six bytes with the high byte first, then the
    // sub-authorities with the low byte first. "S-1-5-18" becomes 01 01, 00 00 00 00 00 05, 12 00
    // 00 00, 12 bytes in all.
    out.push_back(1);
    out.push_back(static_cast<BYTE>(parts.size() - 1));
    for (int shift = 40; shift >= 0; shift -= 8) out.push_back(static_cast<BYTE>(parts[0] >> shift));
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i] > 0xFFFFFFFFu) return false;
      PutU32(out, static_cast<DWORD>(parts[i]));
    }
    return true;
  }

  // Two-letter codes run together ("OICI"), or a number for the rights.
  static bool Codes(std::string_view text, const Code* table, std::size_t count, bool numberAllowed, DWORD* value) {
    *value = 0;
    if (numberAllowed && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      // "0x" and eight digits fill a DWORD; a longer number would lose its high bits.
      if (text.size() > 10) return false;
      for (char c : text.substr(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        *value = *value * 16 + static_cast<DWORD>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10));
      }
      return true;
    }
    // Each round takes one code off the front, so "OICI" gives 0x1 | 0x2 = 0x3. An empty field is
    // valid and gives 0, while an unknown code fails the whole field.
    while (!text.empty()) {
      bool matched = false;
      for (std::size_t i = 0; i < count && !matched; ++i) {
        if (text.substr(0, table[i].text.size()) == table[i].text) {
          *value |= table[i].value;
          text.remove_prefix(table[i].text.size());
          matched = true;
        }
      }
      if (!matched) return false;
    }
    return true;
  }

  // Checks the form 8-4-4-4-12 in hex digits, without braces. An empty field is accepted, since
  // most ACEs name no object.
  static bool Guid(std::string_view g) {
    if (g.empty()) return true;
    if (g.size() != 36) return false;
    for (std::size_t i = 0; i < g.size(); ++i) {
      bool dash = i == 8 || i == 13 || i == 18 || i == 23;
      if (dash ? g[i] != '-' : !std::isxdigit(static_cast<unsigned char>(g[i]))) return false;
    }
    return true;
  }

  // "(type;flags;rights;object;inherited object;account)"
  bool Ace(std::string_view ace, std::vector<BYTE>& out) {
    std::string_view f[6];
    for (int i = 0; i < 6; ++i) {
      std::size_t semi = ace.find(';');
      // The first five fields must end in a semicolon and the sixth must not contain one, so too
      // few or too many fields both fail. "A;;GA;;;SY" gives "A", "", "GA", "", "" and "SY".
      if ((i < 5) != (semi != std::string_view::npos)) return false;
      f[i] = ace.substr(0, semi);
      ace = i < 5 ? ace.substr(semi + 1) : std::string_view{};
    }
    DWORD type = 0, flags = 0, mask = 0;
    bool typeOk = false;
    for (const Code& t : kAceTypes) {
      if (f[0] == t.text) {
        type = t.value;
        typeOk = true;
      }
    }
    if (!typeOk || !Codes(f[1], kAceFlags, std::size(kAceFlags), false, &flags) ||
        !Codes(f[2], kRights, std::size(kRights), true, &mask) || !Guid(f[3]) || !Guid(f[4])) {
      return false;
    }
    // A separate buffer is needed because the ACE's size, which depends on the length of the SID,
    // is written before it.
    std::vector<BYTE> sid;
    if (!Sid(f[5], sid)) return false;
    out.push_back(static_cast<BYTE>(type));
    out.push_back(static_cast<BYTE>(flags));
    // The size covers the 4-byte header, the 4-byte mask and the SID. For SY that is 8 + 12 = 20.
    PutU16(out, static_cast<WORD>(8 + sid.size()));
    PutU32(out, mask);
    out.insert(out.end(), sid.begin(), sid.end());
    return true;
  }

  // Flags then aces: "P(A;;GA;;;SY)(...)"; null means NO_ACCESS_CONTROL.
  bool Acl(std::string_view text, std::optional<std::vector<BYTE>>& acl, WORD* control) {
    bool nullAcl = false;
    // Passes repeat until one finds no flag, so the order of flags doesn't matter: in "AIP" the
    // first pass takes "AI" and the second "P".
    for (bool again = true; again;) {
      again = false;
      for (std::string_view flag : kAclFlags) {
        if (text.substr(0, flag.size()) == flag) {
          text.remove_prefix(flag.size());
          if (flag == "P") *control |= SE_DACL_PROTECTED;
          if (flag == "NO_ACCESS_CONTROL") nullAcl = true;
          again = true;
        }
      }
    }
    std::vector<BYTE> aces;
    WORD count = 0;
    while (!text.empty()) {
      std::size_t close = text.find(')');
      // The leading parenthesis is tested first, so close is at least 1 and close - 1 is the
      // length of the text between the two.
      if (text[0] != '(' || close == std::string_view::npos || !Ace(text.substr(1, close - 1), aces)) return false;
      text.remove_prefix(close + 1);
      ++count;
    }
    // A null ACL can't list ACEs. It is kept apart from an empty one: text with no flags and no
    // ACEs still yields an 8-byte ACL with a count of 0.
    if (nullAcl) {
      if (count) return false;
      acl.reset();
      return true;
    }
    // AclSize is a 16-bit field. An ACE takes at least 20 bytes, so an ACL that passes here also
    // has a count that fits a WORD.
    if (aces.size() + 8 > 0xFFFF) return false;
    std::vector<BYTE> out{kAclRevision, 0};
    PutU16(out, static_cast<WORD>(8 + aces.size()));
    PutU16(out, count);
    PutU16(out, 0);
    out.insert(out.end(), aces.begin(), aces.end());
    acl = std::move(out);
    return true;
  }

  // An empty owner or group means the text had none, as a parsed SID is never empty. For the ACLs
  // the flag tells whether the part was there, and a set flag with no value means a null ACL.
  struct Result {
    std::vector<BYTE> owner, group;
    std::optional<std::vector<BYTE>> dacl, sacl;
    bool hasDacl = false, hasSacl = false;
    WORD control = 0;
  };

  // "O:sid G:sid D:acl S:acl" in any order, each at most once.
  bool Parse(Result& r) {
    std::string_view text = m_text;
    bool seen[4] = {};
    while (!text.empty()) {
      if (text.size() < 2 || text[1] != ':') return false;
      char tag = text[0];
      text.remove_prefix(2);
      // A part runs to the next tag and ':' outside parentheses (no SID or
      // flag holds a ':').
      std::size_t end = 0;
      // For "O:SYG:BA" the scan starts at "SYG:BA" and stops at the G, because a ':' follows it,
      // leaving "SY" as the part. The test for a zero character is needed because strchr also
      // finds the terminator of "OGDS".
      for (int depth = 0; end < text.size(); ++end) {
        depth += text[end] == '(' ? 1 : text[end] == ')' ? -1 : 0;
        if (depth == 0 && end + 1 < text.size() && text[end + 1] == ':' && text[end] &&
            std::strchr("OGDS", text[end])) {
          break;
        }
      }
      std::string_view part = text.substr(0, end);
      text.remove_prefix(end);
      const char* tags = "OGDS";
      const char* at = std::strchr(tags, tag);
      // A zero tag would match the string's own terminator and give index 4, past the end of seen,
      // so *at is tested before the index is used.
      if (!at || !*at || seen[at - tags]) return false;
      seen[at - tags] = true;
      switch (tag) {
        case 'O':
          if (!Sid(part, r.owner)) return false;
          break;
        case 'G':
          if (!Sid(part, r.group)) return false;
          break;
        case 'D':
          r.hasDacl = true;
          if (!Acl(part, r.dacl, &r.control)) return false;
          break;
        case 'S':
          r.hasSacl = true;
          if (!Acl(part, r.sacl, &r.control)) return false;
          break;
      }
    }
    return true;
  }

 private:
  std::string_view m_text;
};

std::size_t Align(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

}  // namespace

// Must come before SetSecurityDescriptorDacl, which turns down a descriptor without the revision
// set here.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  *sd = SECURITY_DESCRIPTOR{};
  sd->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

// Stores the pointer, so the caller's ACL has to live as long as the descriptor uses it. A null
// dacl with daclPresent set is still marked present, which differs from having no DACL.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL daclDefaulted) {
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Both bits are cleared first so that nothing from an earlier call remains.
  sd->Control &= static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (daclPresent) {
    sd->Control |= SE_DACL_PRESENT;
    if (daclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
    sd->Dacl = dacl;
  } else {
    sd->Dacl = nullptr;
  }
  return TRUE;
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision, PSECURITY_DESCRIPTOR* descriptor,
                                                          ULONG* size) {
  // Cleared before any check, so a failed call leaves the caller with null.
  if (descriptor) *descriptor = nullptr;
  SddlParser::Result r;
  // The null test on text must come before the parser is built, because a string_view can't be
  // made from a null pointer.
  if (!text || !descriptor || revision != SDDL_REVISION_1 || !SddlParser(text).Parse(r)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One block: the descriptor, then owner, group, DACL and SACL.
  std::size_t at = sizeof(SECURITY_DESCRIPTOR);
  // Hands out offsets in call order and returns 0 for a missing part, which is unambiguous since
  // the descriptor itself is at 0. With a 12-byte owner and a 16-byte group, the group starts 12
  // bytes after the descriptor's end and the DACL 28 bytes after it.
  auto place = [&](std::size_t bytes) {
    std::size_t offset = bytes ? at : 0;
    at = Align(at + bytes, 4);
    return offset;
  };
  std::size_t owner = place(r.owner.size()), group = place(r.group.size());
  std::size_t dacl = place(r.dacl ? r.dacl->size() : 0), sacl = place(r.sacl ? r.sacl->size() : 0);
  // Owner, group and ACLs point into this block, so the caller releases them all with a single
  // LocalFree. LPTR zeroes it, which leaves the ACL pointers null when their parts are missing.
  auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, at));
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  auto* sd = reinterpret_cast<SECURITY_DESCRIPTOR*>(block);
  sd->Revision = SECURITY_DESCRIPTOR_REVISION;
  sd->Control = r.control;
  auto put = [&](std::size_t offset, const std::vector<BYTE>& bytes) -> BYTE* {
    if (!offset) return nullptr;
    std::memcpy(block + offset, bytes.data(), bytes.size());
    return block + offset;
  };
  sd->Owner = put(owner, r.owner);
  sd->Group = put(group, r.group);
  if (r.hasDacl) {
    sd->Control |= SE_DACL_PRESENT;
    // SE_DACL_PRESENT with a null pointer is how NO_ACCESS_CONTROL is expressed.
    sd->Dacl = r.dacl ? reinterpret_cast<PACL>(put(dacl, *r.dacl)) : nullptr;
  }
  if (r.hasSacl) {
    sd->Control |= SE_SACL_PRESENT;
    sd->Sacl = r.sacl ? reinterpret_cast<PACL>(put(sacl, *r.sacl)) : nullptr;
  }
  *descriptor = block;
  if (size) *size = static_cast<ULONG>(at);
  return TRUE;
}
