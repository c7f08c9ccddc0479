// Where services keep their state: one file per service under the system
// root's services/ folder, read and written under a lock shared by every
// process of the root.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "win/winsvc.h"

namespace lumora::svc {

struct StoredService {
  ServiceRecord record;
  std::uint64_t stopDueMs = 0;  // STOP_PENDING ends at this time
  long pid = 0;                 // the service's program while it runs
};

// Runs `change` on the service's state under the lock and stores the result.
void UpdateService(const std::string& name, const std::function<void(StoredService&)>& change);

}  // namespace lumora::svc
