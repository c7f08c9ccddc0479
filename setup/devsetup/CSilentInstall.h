// The maker's installer settings for a product, and a launcher of a program
// from a folder the registry names. No flow of the co-installer uses either.
#pragma once

#include <memory>
#include <string>

class CSilentInstall {
 public:
  CSilentInstall();
  explicit CSilentInstall(const char* product);
  virtual ~CSilentInstall() = default;

  void SetProduct(const char* product);
  void ReadInstallerSettings();
  int IsSilent() const { return m_silent; }
  const char* GetInstallerPath() const { return m_installerPath; }

 private:
  int m_silent = 0;
  char m_installerPath[1024] = {};
  std::unique_ptr<std::string> m_product;
};

class CRunTaskLauncher {
 public:
  CRunTaskLauncher(const char* keyPath, const char* valueName);
  virtual ~CRunTaskLauncher() = default;

  // Starts "<folder>\<program>" <arguments> in that folder; TRUE when it started.
  int Launch(const char* program, const char* arguments);

 private:
  std::string m_valueName;
  std::string m_keyPath;
};
