#include "app/geometry/offset_words.h"
#include "base/language.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace korvel::app {
namespace {

struct Worded {
    double distance_mm;
    Toward positive;
    Phrase alone;
    Phrase from;
};

// Each direction both ways, in both languages, alone and before what it is measured from.
TEST(OffsetWords, ANegativeDistanceIsWordedTheOtherWay) {
    const Worded cases[] = {
        {12, Toward::Right, {"12 mm right", "12 mm à droite"}, {"12 mm right of", "12 mm à droite de"}},
        {-12, Toward::Right, {"12 mm left", "12 mm à gauche"}, {"12 mm left of", "12 mm à gauche de"}},
        {35, Toward::Up, {"35 mm above", "35 mm au-dessus"}, {"35 mm above", "35 mm au-dessus de"}},
        {-35, Toward::Up, {"35 mm below", "35 mm en dessous"}, {"35 mm below", "35 mm en dessous de"}},
        {60, Toward::Back, {"60 mm behind", "60 mm derrière"}, {"60 mm behind", "60 mm derrière"}},
        {-60, Toward::Back, {"60 mm in front", "60 mm devant"}, {"60 mm in front of", "60 mm devant"}},
        {40, Toward::Front, {"40 mm in front", "40 mm devant"}, {"40 mm in front of", "40 mm devant"}},
        {-40, Toward::Front, {"40 mm behind", "40 mm derrière"}, {"40 mm behind", "40 mm derrière"}},
        // Rounded to the millimetre first: what rounds to 0 lies nowhere in particular, and takes the positive word.
        {-0.4, Toward::Right, {"0 mm right", "0 mm à droite"}, {"0 mm right of", "0 mm à droite de"}},
        {-0.5, Toward::Up, {"1 mm below", "1 mm en dessous"}, {"1 mm below", "1 mm en dessous de"}},
        {-12.4, Toward::Up, {"12 mm below", "12 mm en dessous"}, {"12 mm below", "12 mm en dessous de"}},
        {-1234.6, Toward::Back, {"1235 mm in front", "1235 mm devant"}, {"1235 mm in front of", "1235 mm devant"}},
    };
    for (const Worded& worded : cases) {
        const auto both = [&](auto words) {
            return in_both_languages([&] { return words(worded.distance_mm, worded.positive); });
        };
        EXPECT_EQ(both(offset_words), worded.alone) << worded.distance_mm;
        EXPECT_EQ(both(offset_words_from), worded.from) << worded.distance_mm;
    }
}

// Over the whole range of the geometry's fields, in every direction: the number is the distance's size, never signed,
// and the word of the positive direction is given exactly when the distance rounds to 0 or more.
TEST(OffsetWords, NoDistanceReadsWithASign) {
    const Toward directions[] = {Toward::Right, Toward::Up, Toward::Back, Toward::Front};
    for (const Toward positive : directions) {
        const std::string ahead = offset_words(1, positive).substr(5);
        for (double distance_mm = -20000; distance_mm <= 20000; distance_mm += 0.25 + std::abs(distance_mm) / 64) {
            const std::string text = offset_words(distance_mm, positive);
            const double whole = std::round(distance_mm);
            EXPECT_EQ(text,
                      sformat("{:.0} mm {}", std::abs(whole), whole < 0 ? offset_words(-1, positive).substr(5) : ahead))
                << distance_mm;
        }
    }
}

} // namespace
} // namespace korvel::app
