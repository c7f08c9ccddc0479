// A second process's view of a named event: exit code 0 when it exists and is
// set, 1 when it exists but is not set, 2 when there is none.
#include "win/kernel.h"
#include "win/process.h"

int main(int argc, char** argv) {
  if (argc < 2) return 3;
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, argv[1]);
  if (!event) return 2;
  const DWORD wait = WaitForSingleObject(event, 0);
  CloseHandle(event);
  return wait == WAIT_OBJECT_0 ? 0 : 1;
}
