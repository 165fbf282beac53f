#include "capture/failure_clause.h"

#include <gtest/gtest.h>

namespace korvel::capture {
namespace {

TEST(FailureClause, EndsNoSentenceOfItsOwn) {
    EXPECT_EQ(failure_clause(" Capture rejected: h1 arrives 2.7 ms before the truncation point. Increase the Manual "
                             "offset in audio settings.\n"),
              "Capture rejected: h1 arrives 2.7 ms before the truncation point. Increase the Manual offset in audio "
              "settings");
    EXPECT_EQ(failure_clause("The sweep was stopped..."), "The sweep was stopped");
    EXPECT_EQ(failure_clause("  "), "");
}

} // namespace
} // namespace korvel::capture
