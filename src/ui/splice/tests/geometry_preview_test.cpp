#include "ui/splice/geometry_preview.h"

#include <gmock/gmock.h>

namespace korvel::ui {
namespace {

using gui::Rect;

// Two elements at one place, as a vent drawn over its cone's position would be: the second label goes under the first.
TEST(GeometryPreviewLabels, LabelsThatWouldCoverEachOtherAreStacked) {
    const Rect at_one_place = Rect::from_size({100, 50}, {40, 12});
    const Rect elsewhere = Rect::from_size({300, 50}, {40, 12});
    const Rect microphone = Rect::from_size({90, 80}, {120, 12});
    const std::vector<Rect> placed =
        stacked_labels(std::vector{at_one_place, at_one_place, elsewhere, at_one_place}, {&microphone, 1});

    ASSERT_EQ(placed.size(), 4u);
    EXPECT_EQ(placed[0], at_one_place);
    EXPECT_EQ(placed[1], at_one_place.translated({0, 13}));
    EXPECT_EQ(placed[2], elsewhere) << "a label that covers nothing stays where it wants";
    // Under the second, it would cover the microphone's label: it goes below that one too.
    EXPECT_EQ(placed[3].left(), at_one_place.left());
    EXPECT_EQ(placed[3].top(), microphone.bottom() + 1);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_FALSE(placed[i].intersects(microphone)) << i;
        for (std::size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE(placed[i].intersects(placed[j])) << i << " " << j;
    }
}

} // namespace
} // namespace korvel::ui
