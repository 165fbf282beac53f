#include "mesh/cabinet/merged_pairs.h"

#include "base/contract.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

/// The direction in which a waveguide's mouth radius is read: one that keeps both planes only describes its first
/// quadrant.
double mouth_direction(const Element& element, double angle) {
    return std::get<Waveguide>(element.kind).symmetry == Symmetry::FirstQuadrant ? folded_angle(angle) : angle;
}

/// Negative inside the mouth.
double mouth_distance(const Element& element, Vec2 point) {
    const Vec2 offset = point - element.centre();
    return length(offset) - element.radius_at(mouth_direction(element, angle_of(offset)));
}

} // namespace

bool mouths_overlap(const Element& a, const Element& b) {
    const auto reaches = [](const Element& from, const Element& into) {
        std::vector<double> angles = step_starts(0.0, whole_turn, 256);
        angles.push_back(angle_of(into.centre() - from.centre()));
        return std::ranges::any_of(angles, [&](double angle) {
            const Vec2 point = from.centre() + polar(from.radius_at(mouth_direction(from, angle)), angle);
            return mouth_distance(into, point) < 0.0;
        });
    };
    return reaches(a, b) || reaches(b, a);
}

std::vector<std::pair<std::size_t, std::size_t>> merged_pairs(const Cabinet& cabinet) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    const auto& elements = cabinet.elements;
    for (std::size_t i = 0; i < elements.size(); ++i)
        for (std::size_t j = i + 1; j < elements.size(); ++j)
            if (std::holds_alternative<Waveguide>(elements[i].kind) &&
                std::holds_alternative<Waveguide>(elements[j].kind) && elements[i].face == elements[j].face &&
                mouths_overlap(elements[i], elements[j]))
                pairs.emplace_back(i, j);
    return pairs;
}

MergedPair merged_pair_setup(const Cabinet& cabinet, std::size_t a, std::size_t b) {
    const Element& first = cabinet.elements.at(a);
    const Element& second = cabinet.elements.at(b);
    const auto* wa = std::get_if<Waveguide>(&first.kind);
    const auto* wb = std::get_if<Waveguide>(&second.kind);
    require(wa && wb, "a merged pair of waveguides");
    MergedPair pair{{wa, first.centre()}, {wb, second.centre()}, max_of(wa->transition, wb->transition)};
    if (pair.transition > 0.0)
        pair.transition = min_of(pair.transition, min_of(waveguide_pair_clearance(pair.first, pair.second),
                                                         waveguide_pair_clearance(pair.second, pair.first)));
    return pair;
}

} // namespace korvel::mesh
