#include "base/ellipsis.h"

#include <gtest/gtest.h>

namespace korvel {

TEST(Ellipsis, CountsCharactersNotBytes) {
    EXPECT_EQ(truncate_with_ellipsis("éééééééééé", 10), "éééééééééé");
    EXPECT_EQ(truncate_with_ellipsis("éééééééééé", 8), "ééééé...");
    EXPECT_EQ(truncate_with_ellipsis("éééééééééé", 2), "...");
}

} // namespace korvel
