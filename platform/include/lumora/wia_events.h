// What the imaging service's device managers were asked to register, for
// tests: every RegisterEventCallbackCLSID call of this process, and a fault
// a test can make every later call answer.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace lumora {

struct WiaEventRegistration {
  LONG flags = 0;
  std::u16string deviceId;  // empty: every device
  GUID event{}, clsid{};
  std::u16string name, description, icon;
  HRESULT result = S_OK;
};

// The calls of this process in order, with what each answered.
std::vector<WiaEventRegistration> WiaEventRegistrations();
void ClearWiaEventRegistrations();
// Every later call answers hr and writes nothing; S_OK registers again.
void FailWiaEventRegistrations(HRESULT hr);

}  // namespace lumora
