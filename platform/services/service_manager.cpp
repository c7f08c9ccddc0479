// The service control manager's handles and the services' state changes.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "../kernel/identity.h"
#include "lumora/clock.h"
#include "lumora/handles.h"
#include "service_store.h"
#include "win/files.h"
#include "win/process.h"
#include "win/version.h"

namespace lumora::svc {
namespace {

// Holds nothing: its type alone tells a manager handle from a service handle when a handle is
// looked up.
class ManagerObject : public KernelObject {};

// Carries the service's name and the rights granted at opening, but no state. The state is read
// from the store on each call, so handles in different processes agree.
class ServiceObject : public KernelObject {
 public:
  explicit ServiceObject(std::string n, DWORD a) : name(std::move(n)), access(a) {}
  std::string name;
  DWORD access;
};

SC_HANDLE ToHandle(HANDLE h) { return reinterpret_cast<SC_HANDLE>(h); }
HANDLE FromHandle(SC_HANDLE h) { return reinterpret_cast<HANDLE>(h); }

// The rights anyone may have on the manager.
constexpr DWORD kUserManagerRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE |
                                     SC_MANAGER_QUERY_LOCK_STATUS | GENERIC_READ;

// A stop whose time has come has completed; its program ends with it.
void Settle(StoredService& s) {
  ServiceSetup& setup = s.record.setup;
  // No timer ends a stop. The calls that depend on the state settle it first, so a stop due at
  // 25000 completes in the first such call at or after 25000, and its program runs until then.
  if (setup.state != SERVICE_STOP_PENDING || clock::NowMs() < s.stopDueMs) return;
  setup.state = SERVICE_STOPPED;
  s.stopDueMs = 0;
  // The check matters: kill with 0 or a negative number would signal a whole process group.
  if (s.pid > 0) kill(static_cast<pid_t>(s.pid), SIGTERM);
  s.pid = 0;
}

// Does nothing for a null status, so ControlService can pass its caller's pointer on unchecked.
void Fill(const StoredService& s, LPSERVICE_STATUS status) {
  if (!status) return;
  std::memset(status, 0, sizeof *status);
  status->dwServiceType = SERVICE_WIN32_SHARE_PROCESS;
  status->dwCurrentState = s.record.setup.state;
  // Stop is offered only while the service runs, so a stopping service doesn't invite a second
  // one.
  status->dwControlsAccepted =
      s.record.setup.state == SERVICE_RUNNING && s.record.setup.acceptsStop ? SERVICE_ACCEPT_STOP : 0;
  // The hint is the full length of the stop, not the time left.
  if (s.record.setup.state == SERVICE_STOP_PENDING) status->dwWaitHint = s.record.setup.stopMs;
}

// Turns a handle into its service, or sets the last error and returns null: ERROR_INVALID_HANDLE
// for a handle of another kind, ERROR_ACCESS_DENIED when a bit of right wasn't granted at opening.
std::shared_ptr<ServiceObject> LookupService(SC_HANDLE h, DWORD right) {
  auto service = LookupHandleAs<ServiceObject>(FromHandle(h));
  if (!service) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((service->access & right) != right) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return service;
}

// Starts the service's program; its host process id, or 0.
long StartProgram(const std::string& commandLine) {
  // A service without a program is just a state in the store, so there is nothing to start.
  if (commandLine.empty()) return 0;
  // CreateProcessA takes a writable command line, so it gets a copy.
  std::string line = commandLine;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0;
  // Closing the handles doesn't end the process. From here on it is known only by its id, which
  // the store keeps.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<long>(pi.dwProcessId);
}

}  // namespace
}  // namespace lumora::svc

using namespace lumora::svc;

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess) {
  // Only this machine and its active database can be opened. Naming a machine gives
  // ERROR_ACCESS_DENIED, even if the database is wrong as well; another database gives
  // ERROR_INVALID_PARAMETER.
  if ((machineName && *machineName) || (databaseName && *databaseName && std::strcmp(databaseName, "ServicesActive"))) {
    SetLastError(machineName && *machineName ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // One bit beyond the user rights refuses the whole request: GENERIC_READ | GENERIC_WRITE fails
  // for a user because of the write part.
  if ((desiredAccess & ~kUserManagerRights) && !lumora::CurrentMachine().isAdministrator) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return ToHandle(lumora::InsertHandle(std::make_shared<ManagerObject>()));
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess) {
  if (!lumora::LookupHandleAs<ManagerObject>(FromHandle(manager))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!serviceName || !*serviceName) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  bool installed = false;
  // The store has a state for any name, so whether the service exists is decided by its installed
  // flag.
  UpdateService(serviceName, [&](StoredService& s) { installed = s.record.setup.installed; });
  if (!installed) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  // GENERIC_ALL is turned into the specific rights, because LookupService compares those bit by
  // bit.
  const DWORD rights = desiredAccess & GENERIC_ALL ? SERVICE_ALL_ACCESS : desiredAccess;
  return ToHandle(lumora::InsertHandle(std::make_shared<ServiceObject>(serviceName, rights)));
}

BOOL QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status) {
  auto service = LookupService(handle, SERVICE_QUERY_STATUS);
  if (!service) return FALSE;
  if (!status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Settling comes first, so a stop that has run its time is reported, and stored, as stopped.
  UpdateService(service->name, [&](StoredService& s) {
    Settle(s);
    Fill(s, status);
  });
  return TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status) {
  // The right is checked before the control itself: an unknown control needs SERVICE_INTERROGATE
  // and is then refused below.
  const DWORD right = control == SERVICE_CONTROL_STOP ? SERVICE_STOP : SERVICE_INTERROGATE;
  auto service = LookupService(handle, right);
  if (!service) return FALSE;
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE) {
    SetLastError(ERROR_INVALID_SERVICE_CONTROL);
    return FALSE;
  }
  DWORD error = ERROR_SUCCESS;
  UpdateService(service->name, [&](StoredService& s) {
    Settle(s);
    lumora::ServiceSetup& setup = s.record.setup;
    if (setup.state != SERVICE_RUNNING) {
      // Interrogating ends here too unless the service runs, but Fill below still reports the
      // state along with the error.
      error = setup.state == SERVICE_STOP_PENDING ? ERROR_SERVICE_CANNOT_ACCEPT_CTRL : ERROR_SERVICE_NOT_ACTIVE;
    } else if (control == SERVICE_CONTROL_STOP) {
      // Counted even if the service then refuses the stop, but not when it wasn't running.
      ++s.record.stopRequests;
      if (!setup.acceptsStop) {
        error = ERROR_INVALID_SERVICE_CONTROL;
      } else {
        setup.state = SERVICE_STOP_PENDING;
        s.stopDueMs = lumora::clock::NowMs() + setup.stopMs;
        // Settled a second time so that a stop without a duration ends within this call: with
        // stopMs 0 the due time is now, and the caller sees SERVICE_STOPPED at once.
        Settle(s);
      }
    }
    Fill(s, status);
  });
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL StartServiceA(SC_HANDLE handle, DWORD, LPCSTR*) {
  auto service = LookupService(handle, SERVICE_START);
  if (!service) return FALSE;
  DWORD error = ERROR_SUCCESS;
  std::string program;
  UpdateService(service->name, [&](StoredService& s) {
    Settle(s);
    lumora::ServiceSetup& setup = s.record.setup;
    // A service still stopping counts as running here, so a start must wait until the stop has
    // ended.
    if (setup.state != SERVICE_STOPPED) {
      error = ERROR_SERVICE_ALREADY_RUNNING;
    } else if (setup.disabled) {
      error = ERROR_SERVICE_DISABLED;
    } else {
      setup.state = SERVICE_RUNNING;
      ++s.record.starts;
      // Copied out of the record, because the program is started after the lock is released.
      program = setup.program;
    }
  });
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  // Started outside the store's lock: the program may look at its service.
  if (const long pid = StartProgram(program)) {
    // A second update, since the id is known only once the program has started.
    UpdateService(service->name, [&](StoredService& s) { s.pid = pid; });
  }
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  HANDLE h = FromHandle(handle);
  // Accepts both kinds of service handle and no other, so a handle to something else can't be
  // closed through this call.
  if (!lumora::LookupHandleAs<ManagerObject>(h) && !lumora::LookupHandleAs<ServiceObject>(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  lumora::RemoveHandle(h);
  return TRUE;
}

// Replaces the setup and cancels a running stop, but keeps the process id and the counts of starts
// and stop requests.
void lumora::SetServiceSetup(const std::string& name, const ServiceSetup& setup) {
  UpdateService(name, [&](StoredService& s) {
    s.record.setup = setup;
    s.stopDueMs = 0;
  });
}

lumora::ServiceRecord lumora::GetServiceRecord(const std::string& name) {
  ServiceRecord record;
  UpdateService(name, [&](StoredService& s) {
    Settle(s);
    record = s.record;
    // A process that has ended by itself is reported as 0, though its number stays in the store.
    record.processId = s.pid > 0 && !ProcessHasEnded(static_cast<pid_t>(s.pid), 0) ? s.pid : 0;
  });
  return record;
}

// Makes the calling process the service's program, without going through StartServiceA and so
// without counting a start. On failure the last error is set; a service that isn't installed gives
// the same code as a disabled one.
bool lumora::AttachServiceProcess(const std::string& name, const std::string& commandLine) {
  bool attached = false;
  DWORD error = ERROR_SUCCESS;
  UpdateService(name, [&](StoredService& s) {
    Settle(s);
    ServiceSetup& setup = s.record.setup;
    if (!setup.installed || setup.disabled) {
      error = ERROR_SERVICE_DISABLED;
      return;
    }
    // One process runs a service: a second one would share its device.
    if (s.pid > 0 && s.pid != static_cast<long>(getpid()) && !ProcessHasEnded(static_cast<pid_t>(s.pid), 0)) {
      error = ERROR_SERVICE_ALREADY_RUNNING;
      return;
    }
    setup.state = SERVICE_RUNNING;
    s.stopDueMs = 0;
    // Only an empty program is filled in, so a configured one survives the attaching of another
    // command line.
    if (setup.program.empty()) setup.program = commandLine;
    s.pid = static_cast<long>(getpid());
    attached = true;
  });
  if (!attached) SetLastError(error);
  return attached;
}

void lumora::DetachServiceProcess(const std::string& name) {
  // Its number could soon be another process's: a later stop must not end that.
  UpdateService(name, [](StoredService& s) {
    // Cleared only if it is this process's own number, so a late detach can't drop the process
    // that has taken over. The state is left as it is.
    if (s.pid == static_cast<long>(getpid())) s.pid = 0;
  });
}
