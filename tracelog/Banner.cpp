/*
 * Puts a banner with process and thread ahead of a log entry whenever the writer differs from the
 * last one, and keeps the nesting depth of traced calls. The last writer's ids live in a named
 * memory section, so processes that load the same module compare against the same pair.
 */
#include <atomic>
#include <cstdio>
#include <cstring>

#include "tracelog/Log.h"

namespace {

// "NuvaroLg": the last writing thread and process, shared by every process
// that has loaded this module.
struct NUVARO_LG {
  LONG lLastThreadId;   // offset 0
  LONG lLastProcessId;  // offset 4
};
static_assert(sizeof(NUVARO_LG) == 8);

// One count for all threads of the module. Relaxed order is enough because the number only sets
// the indent and guards no other data.
std::atomic<LONG> g_lDepth{0};

NUVARO_LG* OpenSharedSection() {
  // With this fallback, writers are compared within this process only.
  static NUVARO_LG s_local{};  // when no shared section can be had
  HMODULE module = nullptr;
  char path[MAX_PATH] = {};
  // Looks up the module by an address inside it, which finds the DLL rather than the program that
  // loaded it. The reference count is unchanged, so nothing has to be freed.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&OpenSharedSection), &module) ||
      !GetModuleFileNameA(module, path, sizeof(path))) {
    return &s_local;
  }
  const char* base = std::strrchr(path, '\\');
  char name[MAX_PATH + 16];
  // Drops the folder, since a backslash is not allowed within an object name: "C:\x\scanlib.dll"
  // gives "NuvaroLg.scanlib.dll".
  snprintf(name, sizeof(name), "NuvaroLg.%s", base ? base + 1 : path);
  // The first process gets zeroed memory, and later ones open the same section by its name.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(NUVARO_LG), name);
  if (!mapping) return &s_local;
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(NUVARO_LG));
  if (!view) return &s_local;
  return static_cast<NUVARO_LG*>(view);  // kept for the process's life
}

NUVARO_LG* SharedSection() {
  static NUVARO_LG* s_section = OpenSharedSection();
  return s_section;
}

}  // namespace

LONG TraceDepth() { return g_lDepth.load(std::memory_order_relaxed); }
LONG TraceDepthIncrement() { return g_lDepth.fetch_add(1, std::memory_order_relaxed) + 1; }
LONG TraceDepthDecrement() { return g_lDepth.fetch_sub(1, std::memory_order_relaxed) - 1; }

void CLog::WriteBanner(CLogEntry* pEntry) {
  NUVARO_LG* shared = SharedSection();
  // Exchanging 0 for 0 changes nothing and serves as an atomic read.
  DWORD lastProcess = static_cast<DWORD>(InterlockedCompareExchange(&shared->lLastProcessId, 0, 0));
  DWORD lastThread = static_cast<DWORD>(InterlockedCompareExchange(&shared->lLastThreadId, 0, 0));
  DWORD p = GetCurrentProcessId();
  DWORD t = GetCurrentThreadId();
  if (p == lastProcess && t == lastThread) return;

  char exe[MAX_PATH + 1] = {};
  if (!GetModuleFileNameA(nullptr, exe, MAX_PATH)) std::strcpy(exe, "<name not available>");
  const std::string stars(34, '*');
  char line[MAX_PATH + 64];
  std::string& s = pEntry->text;
  s += '\n';
  s += stars;
  s += '\n';
  snprintf(line, sizeof(line), "**** PID=0x%x(%s)", p, exe);
  s += line;
  InterlockedExchange(&shared->lLastProcessId, static_cast<LONG>(p));
  // An equal thread id here means the process differs, or the function would have returned. The
  // PID line is then closed and TID gets its own line; otherwise both share one line, as in
  // "PID=0x30(...), TID=0x21 ****".
  s += (t == lastThread) ? " ****\n**** " : ", ";
  snprintf(line, sizeof(line), "TID=0x%x ****\n", t);
  s += line;
  InterlockedExchange(&shared->lLastThreadId, static_cast<LONG>(t));
  s += stars;
  s += "\n\n";
}
