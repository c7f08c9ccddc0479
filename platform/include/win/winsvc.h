// The service control manager, over services that the system root describes.
// A fresh root has the Still Image service "stisvc", running and accepting a
// stop that completes at once; tests set its behaviour. A service's state is
// shared by every process of the root. A stop that takes time completes on the
// clock of the process that asked for it, once that much time has passed.
#pragma once

#include <string>

#include "win/errors.h"
#include "win/types.h"

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_LOCK = 0x0008;
constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

constexpr DWORD SERVICE_ACCEPT_STOP = 0x0001;
constexpr DWORD SERVICE_CONTROL_STOP = 0x00000001;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 0x00000004;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
static_assert(sizeof(SERVICE_STATUS) == 28);
static_assert(offsetof(SERVICE_STATUS, dwControlsAccepted) == 8);
using LPSERVICE_STATUS = SERVICE_STATUS*;

// The local machine's manager (machine and database must be null or empty).
// Any right beyond connecting, enumerating and querying the lock needs an
// administrator: ERROR_ACCESS_DENIED otherwise. Null on failure.
SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess);
// A service by name (any case); ERROR_SERVICE_DOES_NOT_EXIST when none.
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess);
// The service's state now (a stop whose time has passed has completed).
BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
// SERVICE_CONTROL_STOP: a running service that accepts it goes to
// STOP_PENDING (STOPPED when its stop takes no time); ERROR_SERVICE_NOT_ACTIVE
// when it is not running, ERROR_INVALID_SERVICE_CONTROL when it refuses.
// SERVICE_CONTROL_INTERROGATE only reports. `status` gets the state after.
BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
// A stopped service runs (its program, if it has one, is started);
// ERROR_SERVICE_ALREADY_RUNNING while it runs or stops, ERROR_SERVICE_DISABLED
// when it may not start.
BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv);
BOOL CloseServiceHandle(SC_HANDLE handle);

namespace lumora {

// How a service of the system root behaves.
struct ServiceSetup {
  bool installed = true;
  DWORD state = SERVICE_RUNNING;  // SERVICE_STOPPED or SERVICE_RUNNING
  bool acceptsStop = true;
  DWORD stopMs = 0;      // how long a stop takes
  bool disabled = false; // a start fails
  // The Still Image service's monitor runs with its "STIExe_Window_Class"
  // window; the monitor program reads this to decide.
  bool monitorWindow = true;
  // A command line started with the service and ended when it stops (empty: none).
  std::string program;
};

// What has happened to a service.
struct ServiceRecord {
  ServiceSetup setup;  // state as it stands now
  unsigned starts = 0;
  unsigned stopRequests = 0;
  long processId = 0;  // the program's host process while the service runs (and lives)
};

void SetServiceSetup(const std::string& name, const ServiceSetup& setup);
ServiceRecord GetServiceRecord(const std::string& name);

// The calling process becomes the running service's program (the Still Image
// event monitor is stisvc's): a stop ends it, and a start runs the service's
// program, commandLine unless one was set, again. False when the service is
// not installed or is disabled (ERROR_SERVICE_DISABLED), or while another
// live process runs it (ERROR_SERVICE_ALREADY_RUNNING).
bool AttachServiceProcess(const std::string& name, const std::string& commandLine);
// The calling process no longer runs the service (it is ending).
void DetachServiceProcess(const std::string& name);

}  // namespace lumora
