// Runs a test's statement in a process of its own: the test program started
// again for the current test alone. For code that keeps what it learned for
// the rest of the process (a module's one object, an answer read once).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define EXPECT_IN_OWN_PROCESS(statement)                                                     \
  do {                                                                                       \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                          \
    EXPECT_EXIT(                                                                             \
        {                                                                                    \
          statement;                                                                         \
          std::exit(::testing::Test::HasFailure() ? 1 : 0);                                  \
        },                                                                                   \
        ::testing::ExitedWithCode(0), "");                                                   \
  } while (0)
