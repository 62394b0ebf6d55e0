// Tests that need something of the machine (the virtual X server Xvfb, a
// pseudo-terminal) skip where it is missing, so that a developer's machine
// without them still runs the rest. With ZOLT_REQUIRE_ENVIRONMENT=1 in the
// environment (.ci/run sets it) such a skip is a failure instead: a CI machine
// that lost them does not report green.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace RequiredEnvironment {

inline bool IsRequired() {
    const char* value = std::getenv("ZOLT_REQUIRE_ENVIRONMENT");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace RequiredEnvironment

// Ends the test: a skip, or a failure where the machine must provide `what`.
#define ZOLT_SKIP_WITHOUT(what)                                                                                        \
    do {                                                                                                               \
        if (RequiredEnvironment::IsRequired()) {                                                                       \
            GTEST_FAIL() << what << " (required: ZOLT_REQUIRE_ENVIRONMENT=1)";                                         \
        }                                                                                                              \
        GTEST_SKIP() << what;                                                                                          \
    } while (false)
