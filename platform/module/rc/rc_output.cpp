#include "rc_output.h"

#include <cstring>

#include "../resource_format.h"

namespace lumora::rc {

std::vector<std::uint8_t> BuildDirectory(const std::vector<Resource>& resources) {
  ByteWriter names;  // offsets fixed up once the table's size is known
  std::size_t namesStart = sizeof(res::RESDIR_HEADER) + resources.size() * sizeof(res::RESDIR_ENTRY);
  auto field = [&](const ResKey& key) -> std::uint32_t {
    if (key.text.empty()) return key.id;
    auto offset = static_cast<std::uint32_t>(namesStart + names.Size());
    names.Text(key.text);
    return res::kNamed | offset;
  };
  std::vector<res::RESDIR_ENTRY> entries;
  for (const Resource& r : resources) {
    res::RESDIR_ENTRY e{};
    e.type = field(r.type);
    e.name = field(r.name);
    e.language = r.language;
    e.dataSize = static_cast<std::uint32_t>(r.data.size());
    entries.push_back(e);
  }
  ByteWriter out;
  for (char c : res::kMagic) out.U8(static_cast<std::uint8_t>(c));
  out.U32(static_cast<std::uint32_t>(resources.size()));
  out.U32(0);  // total size, set at the end
  std::size_t tableAt = out.Size();
  out.bytes.resize(namesStart);
  out.bytes.insert(out.bytes.end(), names.bytes.begin(), names.bytes.end());
  for (std::size_t i = 0; i < resources.size(); ++i) {
    out.Align(res::kDataAlign);
    entries[i].dataOffset = static_cast<std::uint32_t>(out.Size());
    out.bytes.insert(out.bytes.end(), resources[i].data.begin(), resources[i].data.end());
  }
  out.Align(res::kDataAlign);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t at = tableAt + i * sizeof(res::RESDIR_ENTRY);
    out.PutU32At(at, entries[i].type);
    out.PutU32At(at + 4, entries[i].name);
    out.PutU16At(at + 8, entries[i].language);
    out.PutU32At(at + 12, entries[i].dataOffset);
    out.PutU32At(at + 16, entries[i].dataSize);
  }
  out.PutU32At(12, static_cast<std::uint32_t>(out.Size()));
  return std::move(out.bytes);
}

std::string EmbeddingSource(const std::vector<std::uint8_t>& directory, const std::string& scriptName) {
  std::string s = "// Compiled from " + scriptName + " by the resource compiler; do not edit.\n";
  s += "// The module loader finds these bytes under this name.\n";
  s += "extern \"C\" __attribute__((visibility(\"default\"), used, aligned(16)))\nconst unsigned char ";
  s += res::kDirectorySymbol;
  s += "[" + std::to_string(directory.size()) + "] = {";
  for (std::size_t i = 0; i < directory.size(); ++i) {
    if (i % 24 == 0) s += "\n";
    s += std::to_string(directory[i]);
    s += ',';
  }
  s += "\n};\n";
  return s;
}

}  // namespace lumora::rc
