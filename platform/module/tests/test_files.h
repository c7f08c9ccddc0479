// Helpers of the module tests: the built test modules, compiled scripts and
// the DllMain log.
#pragma once

#include <string>
#include <vector>

namespace lumora::test {

// Compiles a resource script text; the compiler's message on failure.
bool CompileText(const std::string& script, std::vector<unsigned char>* directory, std::string* error);
// Writes a compiled script as a resource library at a Windows path.
void WriteResourceLibrary(const std::string& windowsPath, const std::string& script);
// What the test library's DllMain logged so far (and clears it).
std::string TakeDllMainLog();

}  // namespace lumora::test
