// A started program for WaitForInputIdle: "idle_child GO QUIT" waits for the
// named event GO, then until QUIT is set, in a message wait when built with a
// message loop (IDLE_CHILD_WINDOWED), else in a plain wait. "idle_child exit"
// ends at once.
#include <cstring>

#include "win/kernel.h"
#include "win/threads.h"

int main(int argc, char** argv) {
  if (argc < 3) return 0;
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, argv[1]);
  HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, argv[2]);
  WaitForSingleObject(go, INFINITE);
#ifdef IDLE_CHILD_WINDOWED
  MsgWaitForMultipleObjects(1, &quit, FALSE, INFINITE, QS_ALLINPUT);
#else
  WaitForSingleObject(quit, INFINITE);
#endif
  CloseHandle(go);
  CloseHandle(quit);
  return 0;
}
