// lumora_rc: compiles a resource script.
//   lumora_rc [-I dir]... [-D name[=value]]... (--embed out.cpp | --library out.dll) [--depfile out.d] script.rc
// --embed writes a C++ source that puts the resources into the module it is
// built into; --library writes a resource library (the compiled form alone).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "rc_output.h"
#include "rc_script.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::cerr << "usage: lumora_rc [-I dir] [-D name[=value]] (--embed out.cpp | --library out.dll) [--depfile out.d] script.rc\n";
  return 2;
}

std::string DepEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

// Writes beside the target under a ".tmp" name and renames at the end, so a failed write leaves an
// existing file at path as it was.
bool WriteFile(const fs::path& path, const std::string& bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  {
    // The inner scope closes the stream, and so flushes its buffer, before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  lumora::rc::PreprocessOptions options;
  fs::path embed, library, depfile, script;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) return {};
      return argv[++i];
    };
    if (arg == "-I") options.includeDirs.emplace_back(value());
    else if (arg.rfind("-I", 0) == 0) options.includeDirs.emplace_back(arg.substr(2));
    else if (arg == "-D" || arg.rfind("-D", 0) == 0) {
      std::string def = arg == "-D" ? value() : arg.substr(2);
      std::size_t eq = def.find('=');
      // Splits at the first '=': "A" defines A as 1, "A=" defines it as empty, and "A=2=3" gives
      // it the text "2=3".
      options.defines[def.substr(0, eq)] = eq == std::string::npos ? "1" : def.substr(eq + 1);
    } else if (arg == "--embed") embed = value();
    else if (arg == "--library") library = value();
    else if (arg == "--depfile") depfile = value();
    else if (!arg.empty() && arg[0] != '-' && script.empty()) script = arg;
    else return Usage();
  }
  // The two empty() results are equal both when neither output was named and when both were, so
  // exactly one must be given.
  if (script.empty() || embed.empty() == library.empty()) return Usage();

  try {
    auto result = lumora::rc::CompileScript(script, options);
    auto directory = lumora::rc::BuildDirectory(result.resources);
    fs::path output = embed.empty() ? library : embed;
    std::string bytes = embed.empty() ? std::string(directory.begin(), directory.end())
                                      : lumora::rc::EmbeddingSource(directory, script.filename().string());
    if (!WriteFile(output, bytes)) {
      std::cerr << output.string() << ": error: cannot write\n";
      return 1;
    }
    if (!depfile.empty()) {
      // One rule with the output as its target and the script, its includes and its data files as
      // prerequisites. Prerequisites are made absolute, while the output keeps the spelling of the
      // command line.
      std::string deps = DepEscape(output.string()) + ":";
      for (const auto& f : result.files) deps += " \\\n  " + DepEscape(fs::absolute(f).string());
      if (!WriteFile(depfile, deps + "\n")) {
        std::cerr << depfile.string() << ": error: cannot write\n";
        return 1;
      }
    }
  } catch (const lumora::rc::CompileError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
