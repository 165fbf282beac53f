#include "app/geometry/offset_words.h"

#include "base/language.h"
#include "engine/rebuild/placed_axes.h"

#include <cmath>

namespace korvel::app {
namespace {

/// The words of one direction, alone and before what it is measured from.
struct DirectionWords {
    Text alone;
    Text from;
};

/// By `Toward`, the words of the positive direction and of the negative one.
constexpr DirectionWords directions[][2] = {
    {{{"right", "à droite"}, {"right of", "à droite de"}}, {{"left", "à gauche"}, {"left of", "à gauche de"}}},
    {{{"above", "au-dessus"}, {"above", "au-dessus de"}}, {{"below", "en dessous"}, {"below", "en dessous de"}}},
    {{{"behind", "derrière"}, {"behind", "derrière"}}, {{"in front", "devant"}, {"in front of", "devant"}}},
    {{{"in front", "devant"}, {"in front of", "devant"}}, {{"behind", "derrière"}, {"behind", "derrière"}}},
};

std::string worded(double distance_mm, Toward positive, Text DirectionWords::*form) {
    const double whole = engine::whole_mm(distance_mm);
    const DirectionWords& words = directions[static_cast<std::size_t>(positive)][whole < 0.0 ? 1 : 0];
    return user_format("{:.0} mm {}", std::abs(whole), std::string_view(words.*form));
}

} // namespace

std::string offset_words(double distance_mm, Toward positive) {
    return worded(distance_mm, positive, &DirectionWords::alone);
}

std::string offset_words_from(double distance_mm, Toward positive) {
    return worded(distance_mm, positive, &DirectionWords::from);
}

} // namespace korvel::app
