/*
 * Takes the folder from the running program's full path and loads the named library from there.
 */
#include "ProgramFolder.h"

#include <string>

HINSTANCE LoadLibraryBesideProgram(const char* pszFileName) {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means the path was cut off.
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string library(path, n);
  const std::size_t slash = library.find_last_of('\\');
  library = (slash == std::string::npos ? std::string() : library.substr(0, slash + 1)) + pszFileName;
  return LoadLibraryA(library.c_str());
}
