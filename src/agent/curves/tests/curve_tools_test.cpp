#include "agent/tests/support/assistant_app.h"
#include "base/unicode.h"
#include "engine/tests/support/loudspeakers.h"

#include <gmock/gmock.h>

namespace korvel::agent {
namespace {

using namespace engine::fixtures;
using testing::HasSubstr;
using testing::StartsWith;

/// The number in a column of the row that begins with this label; column 1 is the one after the label.
double cell(const std::string& answer, const std::string& row, int column = 1) {
    std::size_t at = answer.find("\n| " + row + " |");
    if (at == answer.npos)
        throw std::runtime_error("no row " + row + " in\n" + answer);
    for (int bar = 0; bar <= column; ++bar)
        at = answer.find('|', at) + 1;
    return parse_double(trim(answer.substr(at, answer.find('|', at) - at))).value();
}

TEST(GetCurve, ACrossoverHasItsClosedFormAndSumsFlat) {
    AssistantApp app;
    app.open(two_way());
    const std::string woofer =
        app.ok("get_curve", R"({"curve":"driver","driver":1,"f_min":1000,"f_max":4000,"points_per_octave":1})");
    EXPECT_THAT(woofer, StartsWith("# Driver 1, on axis, with its filters, gain and delay\nMagnitude in dB, relative"));
    EXPECT_NEAR(cell(woofer, "2.00k"), -6.0, 0.11);
    EXPECT_NEAR(cell(woofer, "4.00k"), -25.0, 0.5);
    EXPECT_THAT(app.ok("get_curve", R"({"f_min":2000,"f_max":2000})"),
                testing::EndsWith("6 points per octave.\n\n| Hz | dB |\n|---:|---:|\n| 2.00k | 0.0 |\n"));
    EXPECT_THAT(app.ok("get_curve", R"({"f_max":100000,"points_per_octave":24})"), HasSubstr("17 points per octave"));
}

} // namespace
} // namespace korvel::agent
