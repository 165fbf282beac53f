#include "mesh/waveguide/merged_outline.h"

#include "base/numeric.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

#include <algorithm>

namespace korvel::mesh {
namespace {

constexpr std::size_t rim_samples = 2048;

double grown(const MergedPair& pair) {
    return std::max(pair.transition, 0.0) / 4.0;
}

Vec2 grown_rim_point(const MergedPair& pair, std::size_t g, double theta) {
    return pair[g].centre + polar(mouth_radius_toward(pair[g], theta) + grown(pair), theta);
}

/// Positive when g's grown rim point in direction θ lies outside the other's grown rim.
double grown_rim_distance(const MergedPair& pair, std::size_t g, double theta) {
    const PlacedWaveguide& other = pair[1 - g];
    const Vec2 offset = grown_rim_point(pair, g, theta) - other.centre;
    return length(offset) - mouth_radius_toward(other, angle_of(offset)) - grown(pair);
}

double into_half_turn(double angle) {
    return wrapped(angle + half_turn) - half_turn;
}

std::vector<double> rim_crossings(const MergedPair& pair, std::size_t g) {
    std::vector<double> samples;
    for (std::size_t i = 0; i < rim_samples; ++i)
        samples.push_back((static_cast<double>(i) + 0.5) * whole_turn / rim_samples - half_turn);
    samples.push_back(angle_of(pair[1 - g].centre - pair[g].centre));
    sort_unique(samples);
    const auto outside = [&](double theta) {
        const double d = grown_rim_distance(pair, g, theta);
        return g == 0 ? d >= -1e-9 : d > 1e-9;
    };
    std::vector<double> crossings;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double low = samples[i], high = i + 1 < samples.size() ? samples[i + 1] : samples[0] + whole_turn;
        const bool low_outside = outside(low);
        if (low_outside == outside(high))
            continue;
        for (int step = 0; step < 64; ++step) {
            const double middle = (low + high) / 2.0;
            (outside(middle) == low_outside ? low : high) = middle;
        }
        const double below = grown_rim_distance(pair, g, low - 1e-7), above = grown_rim_distance(pair, g, low + 1e-7);
        double crossing = low;
        if (std::abs(below) > 1e-9 && std::abs(above) > 1e-9 && (below < 0.0) != (above < 0.0))
            crossing =
                bracketed_root([&](double t) { return grown_rim_distance(pair, g, t); }, low - 1e-7, low + 1e-7, 1e-16);
        crossings.push_back(into_half_turn(crossing));
    }
    return crossings;
}

/// Where the inner cuts of the fewest equal lengths of at most `edge` fall in a table of running lengths: the
/// interval, found by a forward scan, and the fraction within it.
struct Cut {
    std::size_t interval;
    double fraction;
};

std::vector<Cut> inner_cuts(const std::vector<double>& lengths, double edge) {
    const auto pieces = saturate_cast<std::size_t>(std::ceil(lengths.back() / edge));
    std::vector<Cut> cuts;
    std::size_t i = 0;
    for (std::size_t k = 1; k < pieces; ++k) {
        const double target = static_cast<double>(k) * lengths.back() / static_cast<double>(pieces);
        while (i + 2 < lengths.size() && target > lengths[i + 1])
            ++i;
        cuts.push_back({i, std::clamp((target - lengths[i]) / (lengths[i + 1] - lengths[i]), 0.0, 1.0)});
    }
    return cuts;
}

struct RimMeeting {
    Vec2 point;
    double first_direction = 0.0, second_direction = 0.0;
};

Result<std::array<RimMeeting, 2>> rim_meeting_points(const MergedPair& pair) {
    const std::vector<double> first = rim_crossings(pair, 0), second = rim_crossings(pair, 1);
    if (first.empty() || second.empty())
        return fail("the two mouths do not meet: one lies within the other, or apart");
    if (first.size() != 2 || second.size() != 2)
        return fail("the two mouths meet in more than two places");
    const double span = wrapped(first[1] - first[0]);
    const bool counter_clockwise = grown_rim_distance(pair, 0, first[0] + span / 2.0) >= -1e-9;
    std::array<RimMeeting, 2> meetings;
    const std::array<double, 2> directions =
        counter_clockwise ? std::array{first[0], first[1]} : std::array{first[1], first[0]};
    for (std::size_t m = 0; m < 2; ++m) {
        const Vec2 point = grown_rim_point(pair, 0, directions[m]);
        const double d0 = distance(grown_rim_point(pair, 1, second[0]), point);
        const double d1 = distance(grown_rim_point(pair, 1, second[1]), point);
        meetings[m] = {point, directions[m], d1 < d0 ? second[1] : second[0]};
    }
    const double arc_middle =
        meetings[1].second_direction + wrapped(meetings[0].second_direction - meetings[1].second_direction) / 2.0;
    if (meetings[0].second_direction == meetings[1].second_direction ||
        !(grown_rim_distance(pair, 1, arc_middle) > 1e-9))
        return fail("the two mouths' rims do not meet as they should");
    return meetings;
}

/// Central differences of the wall depth difference.
Vec2 gradient_at(const MergedPair& pair, Vec2 p, double h) {
    const auto d = [&](Vec2 q) { return wall_depth_difference(pair, q); };
    return {(d(p + Vec2{h, 0}) - d(p - Vec2{h, 0})) / (2 * h), (d(p + Vec2{0, h}) - d(p - Vec2{0, h})) / (2 * h)};
}

std::optional<Vec2> project_onto_crest(const MergedPair& pair, Vec2 p, double h) {
    for (int step = 0; step < 8; ++step) {
        const double value = wall_depth_difference(pair, p);
        if (value == 0.0)
            return p;
        const Vec2 g = gradient_at(pair, p, h);
        if (dot(g, g) == 0.0)
            return p;
        const Vec2 next = p - g * (value / dot(g, g));
        if (!inside_both_mouths(pair, next))
            return std::nullopt;
        const double moved = distance(p, next);
        p = next;
        if (moved < 1e-14)
            break;
    }
    return p;
}

Result<Vec2> crest_seed(const MergedPair& pair) {
    const Vec2 from = pair.first.centre, to = pair.second.centre;
    const auto along = [&](double f) { return wall_depth_difference(pair, between(from, to, f)); };
    if (!(along(0.0) > 0.0) || !(along(1.0) < 0.0))
        return fail("their walls do not meet between their throats");
    const Vec2 seed = between(from, to, bracketed_root(along, 0.0, 1.0, 1e-15));
    if (!inside_both_mouths(pair, seed))
        return fail("their walls do not meet within both mouths");
    return seed;
}

Result<Polygon> trace_crest_branch(const MergedPair& pair, Vec2 seed, double sense, double step, double h) {
    Polygon branch{seed};
    const std::size_t budget =
        saturating_add(saturate_cast<std::size_t>(std::floor(16 * max_element_radius(pair) / step)), 64);
    std::optional<Vec2> previous;
    for (std::size_t taken = 0;; ++taken) {
        if (taken >= budget)
            return fail("their crest does not leave the mouths");
        const Vec2 p = branch.back(), g = gradient_at(pair, p, h);
        const double size = length(g);
        Vec2 tangent;
        if (!previous) {
            if (!(size > 0.0))
                return fail("their walls do not meet in one crest");
            tangent = Vec2{-g.y, g.x} * (sense / size);
        } else if (!(size > 0.0)) {
            tangent = *previous;
        } else {
            tangent = Vec2{-g.y, g.x} * (sense / size);
            if (dot(tangent, *previous) < 0.0)
                tangent = tangent * -1.0;
        }
        const Vec2 candidate = p + tangent * step;
        if (inside_both_mouths(pair, candidate))
            if (const auto projected = project_onto_crest(pair, candidate, h)) {
                previous = normalised(*projected - p);
                branch.push_back(*projected);
                continue;
            }
        Vec2 inside = p, outside = candidate;
        for (int k = 0; k < 80; ++k) {
            const Vec2 middle = (inside + outside) / 2.0;
            (inside_both_mouths(pair, middle) ? inside : outside) = middle;
        }
        branch.push_back(inside);
        return branch;
    }
}

/// What a crest end stands for: a meeting point, or a point of the merged rim with its direction.
struct CrestEnd {
    Vec2 point;
    std::optional<double> rim_direction;
};

Result<CrestEnd> match_crest_end(const MergedPair& pair, const std::array<RimMeeting, 2>& meetings, Vec2 end,
                                 double step) {
    for (const RimMeeting& meeting : meetings)
        if (distance(end, meeting.point) <= 3 * step)
            return CrestEnd{meeting.point, std::nullopt};
    const double tolerance = 1e-6 * max_element_radius(pair);
    bool on_both = true;
    for (std::size_t g = 0; g < 2; ++g) {
        const Vec2 offset = end - pair[g].centre;
        on_both &= std::abs(length(offset) - mouth_radius_toward(pair[g], angle_of(offset)) - grown(pair)) < tolerance;
    }
    if (!on_both)
        return fail("their crest does not end where their rims meet");
    const double direction = angle_of(end - pair.first.centre);
    return CrestEnd{merged_rim_point(pair, 0, direction), direction};
}

Polygon sample_merged_rim_arc(const MergedPair& pair, std::size_t g, double from, double to,
                              const std::vector<double>& breaks, double edge) {
    const double end = from + wrapped(to - from);
    std::vector<double> candidates;
    for (const double corner : corner_nodes(*pair[g].waveguide))
        candidates.insert(candidates.end(), {corner, half_turn - corner, half_turn + corner, whole_turn - corner});
    candidates.insert(candidates.end(), breaks.begin(), breaks.end());
    std::vector<double> kept;
    for (const double candidate : candidates)
        if (const double moved = from + wrapped(candidate - from); moved > from + 1e-12 && moved < end - 1e-12)
            kept.push_back(moved);
    std::ranges::sort(kept);
    std::vector<double> list{from};
    const Vec2 end_point = merged_rim_point(pair, g, end);
    for (const double candidate : kept) {
        const Vec2 point = merged_rim_point(pair, g, candidate);
        if (distance(point, merged_rim_point(pair, g, list.back())) > 0.001 * edge &&
            distance(point, end_point) > 0.001 * edge)
            list.push_back(candidate);
    }
    list.push_back(end);

    Polygon samples;
    for (std::size_t j = 0; j + 1 < list.size(); ++j) {
        if (j > 0)
            samples.push_back(merged_rim_point(pair, g, list[j]));
        std::vector<double> angles;
        std::vector<double> lengths{0.0};
        Vec2 previous;
        for (std::size_t k = 0; k <= 256; ++k) {
            angles.push_back(list[j] + (list[j + 1] - list[j]) * static_cast<double>(k) / 256.0);
            const Vec2 point = merged_rim_point(pair, g, angles.back());
            if (k > 0)
                lengths.push_back(lengths.back() + distance(previous, point));
            previous = point;
        }
        for (const auto [i, f] : inner_cuts(lengths, edge))
            samples.push_back(merged_rim_point(pair, g, angles[i] + f * (angles[i + 1] - angles[i])));
    }
    return samples;
}

Polygon resample_crest_branch(const MergedPair& pair, const Polygon& branch, Vec2 start, Vec2 end, double step,
                              double edge, double h) {
    Polygon line{start};
    for (std::size_t k = 1; k + 1 < branch.size(); ++k)
        if (distance(branch[k], start) >= step / 2.0 && distance(branch[k], end) >= step / 2.0)
            line.push_back(branch[k]);
    line.push_back(end);
    const auto lifted = [&](Vec2 p) { return std::max(merged_depth(pair, p), 0.0); };
    std::vector<double> lengths{0.0};
    for (std::size_t k = 1; k < line.size(); ++k)
        lengths.push_back(lengths.back() + std::sqrt(squared(distance(line[k - 1], line[k])) +
                                                     squared(lifted(line[k]) - lifted(line[k - 1]))));
    Polygon result{start};
    for (const auto [i, f] : inner_cuts(lengths, edge)) {
        const Vec2 point = between(line[i], line[i + 1], f);
        result.push_back(project_onto_crest(pair, point, h).value_or(point));
    }
    result.push_back(end);
    return result;
}

} // namespace

Vec2 merged_rim_point(const MergedPair& pair, std::size_t g, double theta) {
    const double rim = mouth_radius_toward(pair[g], theta), q = grown(pair);
    const auto at = [&](double rho) { return pair[g].centre + polar(rho, theta); };
    if (q <= 0.0)
        return at(rim);
    const auto depth = [&](double rho) { return merged_depth(pair, at(rho)); };
    if (depth(rim) <= 0.0)
        return at(rim);
    if (depth(rim + q) >= 0.0)
        return at(rim + q);
    if (q <= 1e-14)
        return at(rim + q / 2.0);
    return at(bracketed_root(depth, rim, rim + q, 1e-14));
}

Result<MergedOutline> merged_outline_and_crest(const MergedPair& pair, double edge) {
    const auto meetings = rim_meeting_points(pair);
    if (!meetings)
        return fail(meetings.error());
    const double largest = max_element_radius(pair);
    const double step = min_of(edge / 2.0, largest / 16.0), h = step / 1000.0;
    const auto seed = crest_seed(pair);
    if (!seed)
        return fail(seed.error());
    const auto backward = trace_crest_branch(pair, *seed, -1.0, step, h);
    if (!backward)
        return fail(backward.error());
    const auto forward = trace_crest_branch(pair, *seed, 1.0, step, h);
    if (!forward)
        return fail(forward.error());
    const auto c = match_crest_end(pair, *meetings, backward->back(), step);
    if (!c)
        return fail(c.error());
    const auto e = match_crest_end(pair, *meetings, forward->back(), step);
    if (!e)
        return fail(e.error());
    if (c->point == e->point)
        return fail("their crest does not part their mouths");

    std::vector<double> breaks;
    for (const CrestEnd* end : {&*c, &*e})
        if (end->rim_direction)
            breaks.push_back(*end->rim_direction);
    const auto& [m1, m2] = *meetings;
    MergedOutline merged;
    merged.outline.push_back(m1.point);
    const Polygon first_arc = sample_merged_rim_arc(pair, 0, m1.first_direction, m2.first_direction, breaks, edge);
    merged.outline.insert(merged.outline.end(), first_arc.begin(), first_arc.end());
    merged.outline.push_back(m2.point);
    merged.split = merged.outline.size();
    const Polygon second_arc = sample_merged_rim_arc(pair, 1, m2.second_direction, m1.second_direction, {}, edge);
    merged.outline.insert(merged.outline.end(), second_arc.begin(), second_arc.end());

    const auto nearest = [&](Vec2 point) -> Result<std::size_t> {
        std::size_t best = 0;
        for (std::size_t i = 1; i < merged.split; ++i)
            if (distance(merged.outline[i], point) < distance(merged.outline[best], point))
                best = i;
        if (!(distance(merged.outline[best], point) <= 1e-8 * largest))
            return fail("their crest ends off guide 0's rim");
        return best;
    };
    const auto start = nearest(c->point);
    if (!start)
        return fail(start.error());
    const auto finish = nearest(e->point);
    if (!finish)
        return fail(finish.error());
    merged.crest_start = *start;
    merged.crest_end = *finish;

    Polygon reversed(backward->rbegin(), backward->rend());
    merged.crest = resample_crest_branch(pair, reversed, merged.outline[*start], *seed, step, edge, h);
    const Polygon onward = resample_crest_branch(pair, *forward, *seed, merged.outline[*finish], step, edge, h);
    merged.crest.insert(merged.crest.end(), onward.begin() + 1, onward.end());
    return merged;
}

} // namespace korvel::mesh
