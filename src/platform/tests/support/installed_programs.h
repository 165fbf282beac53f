#pragma once

#include "base/files.h"
#include "base/format.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace korvel::platform {

/// A desktop that has only the programs which the test installs: while the test lives, the search path is their
/// folder alone.
class InstalledPrograms : public testing::Test {
protected:
    InstalledPrograms() { setenv("PATH", folder.path().c_str(), 1); }
    ~InstalledPrograms() override { setenv("PATH", path_.c_str(), 1); }

    /// A program of that name that runs the shell script.
    void install(std::string_view name, std::string_view script) {
        ASSERT_TRUE(write_file_atomically(folder / name, sformat("#!/bin/sh\n{}\n", script), {.mode = 0700}));
    }

    const TemporaryFolder folder;

private:
    const std::string path_ = std::getenv("PATH");
};

} // namespace korvel::platform
