/*
 * Sends debug text to stderr when LUMORA_DEBUG is set and not empty, and to one replaceable sink
 * shared by the process under g_lock; wide text is first converted to 1252.
 */
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "win/debug.h"
#include "win/strings.h"

namespace {

std::mutex g_lock;
lumora::DebugSink& Sink() {
  static auto* sink = new lumora::DebugSink;  // outlives static destructors
  return *sink;
}

}  // namespace

namespace lumora {

DebugSink SetDebugSink(DebugSink sink) {
  std::lock_guard guard(g_lock);
  // The swap leaves the previous sink in the parameter, so callers can put it back.
  std::swap(Sink(), sink);
  return sink;
}

}  // namespace lumora

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  if (const char* env = std::getenv("LUMORA_DEBUG"); env && *env) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
  lumora::DebugSink sink;
  {
    std::lock_guard guard(g_lock);
    sink = Sink();
  }
  if (sink) sink(text);  // outside the lock: a sink may log in turn
}

void OutputDebugStringW(LPCWSTR text) {
  if (!text) return;
  OutputDebugStringA(lumora::WideToAnsi(text).c_str());
}
