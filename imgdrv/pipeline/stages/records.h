// Records the stages exchange through MapSample, MapTableUp and MapTableDown.
#pragma once

#include <cstddef>

#include "win/types.h"

// What a raw value becomes at a point of the chain: the caller's words, the
// raw triple, one word, and the triple each stage maps on its way.
struct SampleRecord {
  WORD callerWords[5];
  WORD firstTriple[3];
  WORD spare;
  WORD secondTriple[3];
};
static_assert(sizeof(SampleRecord) == 24);
static_assert(offsetof(SampleRecord, firstTriple) == 10);
static_assert(offsetof(SampleRecord, secondTriple) == 18);

// A count n (at most 256) and one array of 256 values per sample; entries
// 0 to n - 1 are valid.
struct ColourTable {
  WORD count;
  WORD samples[3][256];
};
static_assert(sizeof(ColourTable) == 1538);
static_assert(offsetof(ColourTable, samples) == 2);
