// Serves a Device on the socket of "\\.\usbscanN", so every process of the
// machine (the system root) shares the one scanner.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumoraemu/device.h"

namespace lumora::emu {

class DeviceServer {
 public:
  DeviceServer(std::shared_ptr<Device> device, unsigned index);
  ~DeviceServer();  // stops serving and removes the socket
  // Binds the socket; false (with `error`) when another live server holds the index.
  bool Start(std::string* error);
  void Stop();
  // Ends serve loops that wait for it (a "detach" control command sets it).
  bool StopRequested() const { return stopRequested_; }
  void RequestStop();
  // Sleeps until a stop is requested (or Stop ran), without waking meanwhile.
  void WaitUntilStopRequested();
  Device& device() { return *device_; }
  unsigned index() const { return index_; }

 private:
  void AcceptLoop();
  void Serve(int fd);

  std::shared_ptr<Device> device_;
  unsigned index_;
  std::filesystem::path path_;
  void ReleaseLock();

  int listenFd_ = -1;
  int lockFd_ = -1;    // holds the index's lock while serving
  bool owned_ = false;  // this server bound the socket
  std::mutex stopLock_;
  std::condition_variable stopChanged_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stopRequested_{false};
  std::thread acceptThread_;
  std::mutex lock_;
  std::vector<int> connections_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
};

// The device state a served scanner keeps under the system root.
std::filesystem::path DeviceStatePath(unsigned index);

// Runs one control command line against a device ("press 2", "panel 7",
// "load 0 a.bmp b.bmp", "fault jam 2", "state", ...) and returns its answer;
// an answer starting "error:" reports a bad command.
std::string RunControlCommand(Device& device, const std::string& line, bool* detach = nullptr);
// The text `lumora-emu --help` prints for the control commands.
const char* ControlCommandHelp();

// A control line is blank-separated words; inside a word a blank, '%' or
// control byte travels as %XX, so any text or path survives the line.
std::string EncodeControlWord(const std::string& word);
std::string DecodeControlWord(const std::string& word);
// The line for a command's words as a caller gives them: each word encoded,
// the FILE words of "load" made absolute in the caller's current folder.
std::string ControlLine(const std::vector<std::string>& args);

// Sends a control command to the scanner served at index (another process or this one).
bool SendControlCommand(unsigned index, const std::string& line, std::string* answer);

}  // namespace lumora::emu
