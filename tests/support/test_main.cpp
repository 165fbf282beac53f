#include "base/allocator.h"
#include "base/job.h"
#include "base/tests/support/abandoned_jobs.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

std::filesystem::path korvel::testing_support::source_dir() {
    return KORVEL_SOURCE_DIR;
}

int main(int argc, char** argv) {
    korvel::keep_freed_memory();
    const korvel::testing_support::Sandbox sandbox;
    testing::InitGoogleMock(&argc, argv);
    const int status = RUN_ALL_TESTS();
    korvel::join_abandoned_jobs();
    return status;
}
