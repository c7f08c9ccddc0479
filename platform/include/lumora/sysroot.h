// The system root: one folder that stands for the Windows machine, and the
// mapping of Windows paths onto it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The root folder (LUMORA_SYSROOT, default ~/.local/state/lumora), created
// with its standard folders on first use.
const std::filesystem::path& SystemRoot();
// Points this process at another root (tests); the layout is created at once.
void SetSystemRoot(const std::filesystem::path& root);

// The bitness the running program has (ARCHITECTURE rule 6); 64 by default.
// A program states its own at start; a library takes its host's.
int ProcessBitness();
void SetProcessBitness(int bits);

// Maps a drive letter onto a host folder (C: is the root's drive_c, Z: the
// host's /). Tests add CD-ROM drives and the like.
void MapDrive(char letter, const std::filesystem::path& hostFolder);
void UnmapDrive(char letter);
std::optional<std::filesystem::path> DriveFolder(char letter);

// True for "\\.\NAME" paths, which name pipes and devices rather than files.
bool IsDevicePath(std::string_view windowsPath);

// The host path for a Windows path (ANSI, backslashes or slashes, any letter
// case). Existing components are matched case-insensitively; missing ones keep
// the case given, so a new file is created as named. A relative path is taken
// against the current directory. Empty for device paths and paths that no
// drive holds.
std::optional<std::filesystem::path> HostPath(std::string_view windowsPath);

// The Windows path of a host path: under a mapped drive as that drive
// ("C:\Windows\..."), anything else as Z:.
std::string WindowsPath(const std::filesystem::path& hostPath);

}  // namespace lumora
