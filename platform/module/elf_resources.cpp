/*
 * Tells what kind of file a path holds from its first bytes, and reads the embedded resource
 * directory out of an ELF file without loading it. The reader goes from the ELF header to the
 * section table, then to the dynamic symbols and their names, and turns the directory symbol's
 * address into a file offset. A missing or malformed file gives nullopt, while a well-formed one
 * without the symbol gives an empty vector.
 */
#include "elf_resources.h"

#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <string_view>

#include "resource_format.h"

namespace lumora::mod {
namespace {

using Ehdr = ElfW(Ehdr);
using Shdr = ElfW(Shdr);
using Sym = ElfW(Sym);

// Reads count records at offset; false when the file is shorter (a corrupt
// header never makes us allocate more than the file holds).
template <class T>
bool ReadAt(std::ifstream& in, std::uint64_t fileSize, std::uint64_t offset, std::uint64_t count, std::vector<T>& out) {
  // Dividing avoids a product that could wrap. With 100 bytes, offset 40 and 24-byte records, 60 /
  // 24 = 2, so a count of 3 is refused.
  if (offset > fileSize || count > (fileSize - offset) / sizeof(T)) return false;
  out.resize(count);
  // A stream left in a failed state by an earlier read would refuse to seek.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  return in && in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count * sizeof(T))) &&
         static_cast<std::size_t>(in.gcount()) == count * sizeof(T);
}

}  // namespace

FileKind ProbeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return FileKind::Missing;
  char head[8] = {};
  in.read(head, sizeof head);
  if (in.gcount() == sizeof head && std::memcmp(head, res::kMagic, sizeof head) == 0) return FileKind::ResourceLibrary;
  // Needs only the first SELFMAG bytes, so a file shorter than head can still count as ELF.
  if (in.gcount() >= SELFMAG && std::memcmp(head, ELFMAG, SELFMAG) == 0) return FileKind::Elf;
  return FileKind::Other;
}

std::optional<std::vector<std::uint8_t>> ReadElfResources(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uint64_t fileSize = std::filesystem::file_size(file, ec);
  std::ifstream in(file, std::ios::binary);
  std::vector<Ehdr> eh;
  // On failure file_size returns the largest value, which would defeat the bounds checks in
  // ReadAt.
  if (ec) return std::nullopt;
  if (!in || !ReadAt(in, fileSize, 0, 1, eh)) return std::nullopt;
  const Ehdr& h = eh[0];
  // The records are read straight into this build's own structures, so word size, byte order and
  // section entry size must match them.
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      h.e_ident[EI_DATA] != ELFDATA2LSB || h.e_shentsize != sizeof(Shdr) || h.e_shnum == 0) {
    return std::nullopt;
  }
  std::vector<Shdr> sections;
  if (!ReadAt(in, fileSize, h.e_shoff, h.e_shnum, sections)) return std::nullopt;
  for (const Shdr& symtab : sections) {
    if (symtab.sh_type != SHT_DYNSYM || symtab.sh_entsize != sizeof(Sym) || symtab.sh_link >= sections.size()) continue;
    std::vector<Sym> syms;
    std::vector<char> names;
    const Shdr& strtab = sections[symtab.sh_link];
    if (!ReadAt(in, fileSize, symtab.sh_offset, symtab.sh_size / sizeof(Sym), syms) ||
        !ReadAt(in, fileSize, strtab.sh_offset, strtab.sh_size, names)) {
      return std::nullopt;
    }
    const std::string_view wanted = res::kDirectorySymbol;
    for (const Sym& s : syms) {
      // Skips imports, which have no data here, and reserved section indexes beyond the table.
      if (s.st_name >= names.size() || s.st_shndx == SHN_UNDEF || s.st_shndx >= sections.size()) continue;
      // Bounded by the table's end, in case the last name has no terminator.
      std::string_view name(names.data() + s.st_name, strnlen(names.data() + s.st_name, names.size() - s.st_name));
      if (name != wanted) continue;
      const Shdr& sec = sections[s.st_shndx];
      // Only PROGBITS sections have their bytes in the file. The range test subtracts instead of
      // adding, so large values cannot wrap: at address 0x2000 with size 0x300, a symbol at 0x2100
      // of 0x200 bytes just fits, 0x100 against 0x100.
      if (sec.sh_type != SHT_PROGBITS || sec.sh_offset > fileSize || s.st_value < sec.sh_addr || s.st_size > sec.sh_size ||
          s.st_value - sec.sh_addr > sec.sh_size - s.st_size) {
        return std::nullopt;
      }
      std::vector<std::uint8_t> bytes;
      if (!ReadAt(in, fileSize, sec.sh_offset + (s.st_value - sec.sh_addr), s.st_size, bytes)) return std::nullopt;
      return bytes;
    }
  }
  return std::vector<std::uint8_t>{};
}

}  // namespace lumora::mod
