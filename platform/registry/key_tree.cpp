/*
 * Keeps each key's subkeys and values in vectors sorted by folded name, and converts string data
 * between Windows-1252 and stored UTF-16LE. Lookups, insertions and removals fold the given name
 * first, then binary-search for its place, so names differing in case alone meet the same entry.
 * The position found for a missing name is also where it is inserted, which keeps the order
 * without sorting again. Setting or removing a value and removing a subkey leave the last-write
 * time to the caller.
 */
#include "key_tree.h"

#include <algorithm>

#include "lumora/cp1252.h"

namespace lumora::reg {
namespace {

char16_t FoldUnit(char16_t u) {
  if (u >= u'a' && u <= u'z') return static_cast<char16_t>(u - 32);
  // Accented Latin letters lie 32 above their capitals. 0xF7 is the division sign, and subtracting
  // 32 would turn it into the multiplication sign.
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char16_t>(u - 32);
  switch (u) {
    case 0x0161: return 0x0160;  // š
    case 0x0153: return 0x0152;  // œ
    case 0x017E: return 0x017D;  // ž
    // Subtracting 32 here would give 0xDF, the sharp s, so this letter needs its own case.
    case 0x00FF: return 0x0178;  // ÿ
    default: return u;
  }
}

// Where fold sits (or would sit) in a sorted list; `match` says whether it is there.
template <class List, class FoldOf>
auto Position(List& list, const std::u16string& fold, FoldOf foldOf, bool* match) {
  // Correct only while the list is sorted by fold. The iterator must be used before the list
  // changes.
  auto it = std::lower_bound(list.begin(), list.end(), fold,
                             [&](const auto& item, const std::u16string& f) { return foldOf(item) < f; });
  *match = it != list.end() && foldOf(*it) == fold;
  return it;
}

}  // namespace

std::u16string FoldName(std::string_view ansi) {
  std::u16string out(ansi.size(), u'\0');
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    auto c = static_cast<unsigned char>(ansi[i]);
    out[i] = c < 0x80 ? static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 32 : c) : FoldUnit(Cp1252ToUnicode(c));
  }
  return out;
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    // For "A\\B" with a doubled backslash, the empty stretch between the two is skipped, leaving A
    // and B.
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

Key::Key(std::string_view name) : name_(name), fold_(FoldName(name)) {}

std::vector<std::unique_ptr<Key>>::const_iterator Key::SubkeyPosition(const std::u16string& fold, bool* match) const {
  return Position(subkeys_, fold, [](const std::unique_ptr<Key>& k) -> const std::u16string& { return k->fold_; },
                  match);
}

std::vector<Value>::const_iterator Key::ValuePosition(const std::u16string& fold, bool* match) const {
  return Position(values_, fold, [](const Value& v) -> const std::u16string& { return v.fold; }, match);
}

Key* Key::FindSubkey(std::string_view name) const {
  std::u16string fold = FoldName(name);
  bool match = false;
  auto it = SubkeyPosition(fold, &match);
  return match ? it->get() : nullptr;
}

Key& Key::EnsureSubkey(std::string_view name, FILETIME now, bool* created) {
  std::u16string fold = FoldName(name);
  bool match = false;
  auto it = SubkeyPosition(fold, &match);
  if (created) *created = false;
  // An existing key keeps its spelling and its time.
  if (match) return **it;
  auto key = std::make_unique<Key>(name);
  key->lastWrite_ = now;
  lastWrite_ = now;  // a new subkey changes its parent, as on Windows
  if (created) *created = true;
  // The vector may move its pointers, but the Key objects stay put, so Key pointers held by
  // callers such as ApplyBlocks survive insertions.
  return **subkeys_.insert(it, std::move(key));
}

bool Key::RemoveSubkey(std::string_view name) {
  std::u16string fold = FoldName(name);
  bool match = false;
  auto it = SubkeyPosition(fold, &match);
  if (!match) return false;
  // Destroys the whole subtree, so pointers to any key in it dangle; ApplyBlocks drops its
  // remembered keys for this reason.
  subkeys_.erase(it);
  return true;
}

const Value* Key::FindValue(std::string_view name) const {
  std::u16string fold = FoldName(name);
  bool match = false;
  auto it = ValuePosition(fold, &match);
  // Points into the vector itself: unlike a subkey pointer, it can be invalidated by adding or
  // removing a value.
  return match ? &*it : nullptr;
}

void Key::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data) {
  std::u16string fold = FoldName(name);
  bool match = false;
  auto it = ValuePosition(fold, &match);
  if (match) {
    // The search returns a const iterator, so its index is used to reach the value for writing.
    auto& value = values_[static_cast<std::size_t>(it - values_.cbegin())];
    value.type = type;  // an existing value keeps the case of its name
    value.data = std::move(data);
    return;
  }
  values_.insert(it, Value{std::string(name), std::move(fold), type, std::move(data)});
}

bool Key::RemoveValue(std::string_view name) {
  std::u16string fold = FoldName(name);
  bool match = false;
  auto it = ValuePosition(fold, &match);
  if (!match) return false;
  values_.erase(it);
  return true;
}

bool IsStringType(DWORD type) { return type == 1 || type == 2 || type == 7; }  // REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ

// Adds no terminator; SeedMachine appends the two zero bytes itself. The low byte goes first: the
// euro sign, U+20AC, is stored as AC 20.
std::vector<BYTE> AnsiToStoredString(std::string_view ansi) {
  std::vector<BYTE> data;
  data.reserve(ansi.size() * 2);
  for (char c : ansi) {
    char16_t u = Cp1252ToUnicode(static_cast<unsigned char>(c));
    data.push_back(static_cast<BYTE>(u & 0xFF));
    data.push_back(static_cast<BYTE>(u >> 8));
  }
  return data;
}

std::string StoredStringToAnsi(const std::vector<BYTE>& data) {
  std::string ansi;
  ansi.reserve(data.size() / 2 + 1);
  // Stops before an unpaired last byte. The bytes 41 00 42 give "A" here and "B" from the odd-size
  // check below.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    int b = UnicodeToCp1252(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    ansi += b < 0 ? '?' : static_cast<char>(b);
  }
  if (data.size() % 2) ansi += static_cast<char>(data.back());
  return ansi;
}

// An empty path gives root itself. The result is writable even though root is taken as const.
Key* FindPath(const Key& root, const std::vector<std::string>& path) {
  const Key* key = &root;
  for (const auto& part : path) {
    key = key->FindSubkey(part);
    if (!key) return nullptr;
  }
  return const_cast<Key*>(key);
}

}  // namespace lumora::reg
