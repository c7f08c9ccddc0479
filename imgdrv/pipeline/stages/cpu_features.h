// The vector kernels of the hot stage loops are chosen at run time: the build
// targets the baseline x86-64, and a kernel compiled for AVX2 or SSSE3 runs only where
// the processor has it. Each portable loop stays the fallback and the
// reference the kernels are tested against.
#pragma once

// Whether the AVX2 kernels may run (checked once per process).
bool CpuHasAvx2();
// Whether the SSSE3 byte-shuffle kernels may run.
bool CpuHasSsse3();
