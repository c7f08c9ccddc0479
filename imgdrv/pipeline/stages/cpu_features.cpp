/*
 * Each query keeps the compiler builtin's answer in a function-local static; builds for other
 * processors return false.
 */
#include "pipeline/stages/cpu_features.h"

bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool bHas = __builtin_cpu_supports("avx2");
  return bHas;
#else
  return false;
#endif
}

bool CpuHasSsse3() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool bHas = __builtin_cpu_supports("ssse3");
  return bHas;
#else
  return false;
#endif
}
