// The product CD: a CD-ROM drive with the driver's INF in its root and the
// set-up program stand-in as "setup.exe", and the name of that program's record.
//
// A drive of the layer belongs to the process that added it, so the CD's
// drives are also written to the stand-in's script ("Drives": "D=<host
// folder>" entries), and the program adds them again to see its working
// folder as the drive it was started on.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lumora/process_start.h"
#include "standin/script.h"
#include "win/files.h"
#include "win/kernel.h"

namespace setupcd {

inline constexpr char kRecord[] = "ProductCdSetup";
inline constexpr char kDrives[] = "Drives";
// Set by the program once its start is recorded.
inline constexpr char kStartedEvent[] = "ProductCdSetup_Started";

// Makes hostFolder the CD-ROM drive `letter` with "imgdrv.inf" (not when
// `product` is false) and the built program as "setup.exe" in its root.
inline bool InsertCd(char letter, const std::filesystem::path& hostFolder, const std::string& builtProgram,
                     bool product = true, const std::string& label = "Lumora") {
  std::error_code ec;
  std::filesystem::create_directories(hostFolder, ec);
  if (ec) return false;
  if (product) {
    FILE* inf = std::fopen((hostFolder / "imgdrv.inf").c_str(), "wb");
    if (!inf) return false;
    std::fputs("[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Image\r\n", inf);
    std::fclose(inf);
  }
  lumora::AddDrive(letter, hostFolder, DRIVE_CDROM, label);
  std::vector<std::string> drives = standin::ScriptStrings(kRecord, kDrives).value_or(std::vector<std::string>{});
  drives.push_back(std::string(1, letter) + "=" + hostFolder.string());
  return standin::SetScriptStrings(kRecord, kDrives, drives) &&
         lumora::InstallProgram(std::string(1, letter) + ":\\setup.exe", builtProgram);
}

// The event the program sets after recording its start (manual reset, made
// before the start so that no start is missed).
inline HANDLE StartedEvent() { return CreateEventA(nullptr, TRUE, FALSE, kStartedEvent); }

}  // namespace setupcd
