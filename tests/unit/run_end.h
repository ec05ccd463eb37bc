// What a call that ends the run leaves: the status it ended with (main returns it, so the shell
// sees 254 for -2 and 255 for -1) and what it printed on standard error.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/exit_status.h"

struct RunEnded {
    bool ended = false;
    int status = 0;
    std::string printed;
};

template <typename F>
RunEnded run_end_of(F&& f) {
    RunEnded e;
    ::testing::internal::CaptureStderr();
    try {
        f();
    } catch (const RunEnd& end) {
        e.ended = true;
        e.status = end.status;
    }
    e.printed = ::testing::internal::GetCapturedStderr();
    return e;
}
