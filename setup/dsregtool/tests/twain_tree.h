// A system root with scanners of the Image class and a twain_32 tree, for
// the tests of dsregtool.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lumora/message_boxes.h"
#include "lumora/sysroot.h"
#include "setup_test_log.h"
#include "win/setupapi.h"
#include "windows.h"

namespace dsregtool_test {

constexpr const char* kImageClass = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";

// Derived fixtures that override SetUp must call this one first, as DataSources does, because Put
// and Tree work on the folder it prepares.
class TwainTree : public testing::Test {
 protected:
  // Tests also call this in the middle of their loops. It resets files and logs but keeps the
  // registered scanners. The folder is created again at once because the iterator in Tree() throws
  // on a missing one.
  void SetUp() override {
    std::filesystem::remove_all(Twain());
    std::filesystem::create_directories(Twain());
    for (const char* log : {"_add_ds.log", "_remove_ds.log"}) std::filesystem::remove(Temp(log));
    lumora::SetWindowsDirectoryFails(false);
  }
  void TearDown() override {
    // The scanners live outside the fixture object, so they must be removed here, or the next test
    // would find them in its device walk.
    for (const std::string& id : m_devices) lumora::RemoveImageDevice(id);
    lumora::SetWindowsDirectoryFails(false);
  }

  // A scanner with these DeviceData values; its instance number.
  std::string AddScanner(const std::map<std::string, std::string>& deviceData) {
    lumora::ImageDevice device;
    // The running count makes the ids distinct within a test: the first scanner ends in SERIAL0,
    // the second in SERIAL1.
    device.instanceId = "USB\\VID_04A5&PID_2130\\SERIAL" + std::to_string(m_devices.size());
    device.mfg = "Orvane";
    device.description = "Lumora 5130";
    m_devices.push_back(device.instanceId);
    const std::string instance = lumora::AddImageDevice(device);
    HKEY key;
    const std::string path = std::string(kImageClass) + "\\" + instance + "\\DeviceData";
    // An ASSERT macro cannot be used here, because it returns without a value and this method
    // returns a string.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, value] : deviceData) {
      // The size of a REG_SZ value includes the terminating null, so "{G}" is written with 4
      // bytes.
      RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    }
    RegCloseKey(key);
    return instance;
  }

  static std::filesystem::path Twain() { return *lumora::HostPath("C:\\Windows\\twain_32"); }
  static std::filesystem::path Temp(const std::string& name) { return *lumora::HostPath("C:\\Windows\\Temp\\" + name); }

  // `relative` uses forward slashes, and missing parent folders are created, so one call sets up a
  // scanner's folder together with its file.
  static void Put(const std::string& relative, const std::string& bytes = "ds") {
    std::filesystem::create_directories((Twain() / relative).parent_path());
    lumora::test::WriteRootFile("drive_c/Windows/twain_32/" + relative, bytes);
  }
  static std::string Read(const std::string& relative) { return lumora::test::ReadHostFile(Twain() / relative); }

  // Every file and folder below twain_32, relative and sorted.
  static std::vector<std::string> Tree() {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Twain())) {
      entries.push_back(std::filesystem::relative(entry.path(), Twain()).generic_string());
    }
    // The directory iterator gives no fixed order, so the list is sorted to be comparable with the
    // expected ones.
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  static bool LogExists(const std::string& name) { return std::filesystem::exists(Temp(name)); }
  // The log's lines without the time stamps, "\n" for CR LF.
  static std::string Log(const std::string& name) {
    // A missing log reads as empty text, so a comparison with expected lines fails normally
    // instead of stopping on a file error.
    std::istringstream in(LogExists(name) ? setup_test::TempFile(name) : "");
    std::string out;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (IsTimeStamp(line)) continue;
      out += line + '\n';
    }
    return out;
  }

  // "SetupDiEnumDeviceInfo ..." lines of the device walk: `found` devices, then the end.
  static std::string WalkLines(int first, int found, bool end) {
    // WalkLines(1, 2, false) gives the lines for devices 1 and 2; WalkLines(3, 1, true) gives
    // device 3 and then the end at index 4. Tests chain such pieces where other lines come in
    // between.
    std::string out;
    for (int i = first; i < first + found; ++i) {
      char line[200];
      // The index also serves as the instance number, in four digits. This holds as long as the
      // scanners are numbered from 0000 without gaps.
      std::snprintf(line, sizeof line,
                    "SetupDiEnumDeviceInfo returned 1, m_idx = %d\n"
                    "SetupDiGetDeviceRegistryProperty returned 1, producing {6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\%04d\n",
                    i, i);
      out += line;
    }
    if (end) {
      const int last = first + found;
      out += "SetupDiEnumDeviceInfo returned 0, m_idx = " + std::to_string(last) +
             "\nEnumImagingDevices terminating condition, m_idx = " + std::to_string(last) + "\n";
    }
    return out;
  }

 private:
  // Eight characters of time, a tab, eight of date and a tab make 18. The length is tested first,
  // so the fixed positions are not read in a shorter line.
  static bool IsTimeStamp(const std::string& line) {
    // "hh:mm:ss<TAB>mm/dd/yy<TAB>"
    if (line.size() != 18 || line[2] != ':' || line[5] != ':' || line[8] != '\t' || line[17] != '\t') return false;
    return line[11] == '/' && line[14] == '/';
  }

  std::vector<std::string> m_devices;
};

}  // namespace dsregtool_test
