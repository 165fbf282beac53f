#include "base/language.h"
#include "base/scope_exit.h"
#include "ui/calibration/previews.h"

#include <gtest/gtest.h>

namespace korvel::ui {
namespace {

TEST(CalibrationPreview, ResponseLinesAreNamedInTheUsersLanguageAndTwoPointsWide) {
    const ScopeExit english([] { set_language(Language::English); });
    const auto points = std::make_shared<const gui::PlotCurve>(std::vector<gui::PlotPoint>{{1.0, -2.0}, {2.0, 0.5}});
    struct Case {
        Language language;
        GraphLine (*line)(gui::PlotCurveRef);
        const char* name;
    };
    const Case cases[] = {
        {Language::English, measured_response_line, "Measured response"},
        {Language::French, measured_response_line, "Réponse mesurée"},
        {Language::English, frequency_response_line, "Frequency response"},
        {Language::French, frequency_response_line, "Réponse en fréquence"},
    };
    for (const Case& c : cases) {
        set_language(c.language);
        const GraphLine line = c.line(points);
        EXPECT_EQ(line.points, points) << c.name;
        EXPECT_EQ(line.look.name, c.name);
        EXPECT_EQ(line.look.width, 2.0f) << c.name;
        // The plot's own colour, and a solid line.
        EXPECT_FALSE(line.look.color) << c.name;
        EXPECT_EQ(line.look.style, gui::LineStyle{}) << c.name;
    }
}

} // namespace
} // namespace korvel::ui
