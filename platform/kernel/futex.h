// Futex waits and wakes on 32-bit words, in process memory or in mappings
// shared between processes (the waits never use the private flag, so one
// call serves both).
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace lumora::futex {

// Wakes every thread of any process blocked on word.
void WakeAll(std::atomic<std::uint32_t>* word);

// Blocks until a wake on one of words, or one of them no longer holds its
// expected value, or timeoutMs (real time; negative: no limit) passes.
// Returns at once when a word has already changed; spurious returns happen.
void WaitAny(std::span<std::atomic<std::uint32_t>* const> words, std::span<const std::uint32_t> expected,
             std::int64_t timeoutMs);

}  // namespace lumora::futex
