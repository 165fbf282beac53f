#include "mesh/cabinet/validation.h"

#include "mesh/cabinet/inset_outline.h"
#include "mesh/cabinet/merged_pairs.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"

namespace korvel::mesh {
namespace {

constexpr std::size_t fit_directions = 64;
constexpr std::size_t overlap_directions = 48;

template <class Kind>
bool is_a(const Element& element) {
    return std::holds_alternative<Kind>(element.kind);
}

bool overlap(const Element& a, const Element& b) {
    if (a.face != b.face || is_a<CoaxialTweeter>(a) || is_a<CoaxialTweeter>(b))
        return false;
    // Waveguides whose mouths meet are merged into one opening.
    if (is_a<Waveguide>(a) && is_a<Waveguide>(b) && mouths_overlap(a, b))
        return false;
    const Vec2 offset = b.centre() - a.centre();
    if (is_a<Slot>(a) || is_a<Slot>(b)) {
        const Polygon of_a = element_outline_points(a, {}, overlap_directions);
        const Polygon of_b = element_outline_points(b, offset, overlap_directions);
        return !outlines_apart(of_a, of_b) && !outlines_apart(of_b, of_a);
    }
    return !(length(offset) - a.radius_at(angle_of(offset)) - b.radius_at(angle_of(offset) + half_turn) > 0.0);
}

/// The checks of one element.
class ElementCheck {
public:
    ElementCheck(const Cabinet& cabinet, const Plan& plan, const ElementNames& names, std::size_t index)
        : cabinet_(cabinet), plan_(plan), names_(names), index_(index), element_(cabinet.elements[index]) {}

    Status run() const {
        // A waveguide's outline is its mouth, which only a sound profile has.
        if (const auto* waveguide = std::get_if<Waveguide>(&element_.kind))
            if (Status profile = check_waveguide_profile(*waveguide); !profile)
                return profile;
        if (!(element_.outline_radius() > 0.0))
            return fail("{} has no size", names_.one(index_));
        if (const auto* slot = std::get_if<Slot>(&element_.kind); slot && !(slot->width > 0.0 && slot->height > 0.0))
            return refuse("a slot needs a width and a height");
        if (!plan_.flat_stretch(element_.face))
            return refuse(sformat("the {} has nothing flat to hold it", side_names[side_of(element_.face)]));
        if (!fits())
            return fail("{} does not fit on its face", names_.one(index_));
        for (std::size_t later = index_ + 1; later < cabinet_.elements.size(); ++later)
            if (overlap(element_, cabinet_.elements[later]))
                return fail("{} overlap", names_.two(index_, later));
        return std::visit([this](const auto& kind) { return check(kind); }, element_.kind);
    }

private:
    Status refuse(std::string_view reason) const { return fail("{}: {}", names_.one(index_), reason); }

    /// The part of the face that neither its corners nor its top and bottom edges take.
    Bounds flat_area() const {
        const PlanPiece& stretch = *plan_.flat_stretch(element_.face);
        const double middle = plan_.chord(element_.face) / 2.0;
        return {{stretch.t0 - middle, band_depth(cabinet_.bottom_edges)},
                {stretch.t1 - middle, cabinet_.height - band_depth(cabinet_.top_edges)}};
    }

    bool fits() const {
        const Bounds area = flat_area();
        return std::ranges::all_of(
            element_outline_points(element_, element_.centre(), fit_directions), [&](Vec2 point) {
                return area.low.x < point.x && point.x < area.high.x && area.low.y < point.y && point.y < area.high.y;
            });
    }

    double room_behind() const {
        const Bounds area = flat_area();
        const double radius = element_.outline_radius();
        double room = infinity;
        for (const double u : {element_.u - radius, element_.u, element_.u + radius})
            room = min_of(room, depth_across(plan_, element_.face, clamp_to(u, area.low.x, area.high.x)));
        return room;
    }

    Status check(const Circle&) const { return {}; }
    Status check(const Slot&) const { return {}; }

    Status check(const Waveguide& waveguide) const {
        return waveguide_depth(waveguide) < room_behind() ? Status() : refuse("the waveguide is deeper than the box");
    }

    Status check(const CoaxialDriver& driver) const {
        if (Status valid = check_coaxial_driver(driver); !valid)
            return refuse(valid.error());
        return driver.depth() < room_behind() ? Status() : refuse("the coaxial driver is deeper than the box");
    }

    Status check(const CoaxialTweeter& tweeter) const {
        const auto& elements = cabinet_.elements;
        const auto driver = std::ranges::find_if(elements, [&](const Element& element) {
            return is_a<CoaxialDriver>(element) && share_centre(cabinet_, element, element_);
        });
        if (driver == elements.end())
            return refuse("a coaxial's tweeter needs its driver at its centre");
        if (tweeter.radius > std::get<CoaxialDriver>(driver->kind).tweeter_rim * 1.000000001)
            return refuse("the coaxial's tweeter is wider than its rim");
        if (std::ranges::count_if(elements, [&](const Element& element) {
                return is_a<CoaxialTweeter>(element) && share_centre(cabinet_, element, element_);
            }) >= 2)
            return refuse("a coaxial driver has one tweeter");
        return {};
    }

    Status check(const Dome& dome) const {
        return dome.rim_radius <= dome.sphere_radius ? Status() : refuse("the dome's sphere must reach its rim");
    }

    Status check(const RecessedProfile& profile) const {
        const auto& points = profile.points;
        const double room = room_behind();
        bool valid = points.size() >= 2 && points.front().depth == 0.0 && points.back().radius == 0.0;
        for (std::size_t k = 0; k < points.size(); ++k)
            valid &=
                (k == 0 || points[k].radius < points[k - 1].radius) && points[k].depth >= 0.0 && points[k].depth < room;
        return valid ? Status()
                     : refuse("a recessed profile runs from its rim at depth 0 to the axis, closer to it at each "
                              "point, within the box");
    }

    const Cabinet& cabinet_;
    const Plan& plan_;
    const ElementNames& names_;
    std::size_t index_;
    const Element& element_;
};

} // namespace

std::string ElementNames::one(std::size_t index) const {
    return name_of_ ? name_of_(index) : sformat("element {}", index + 1);
}

std::string ElementNames::two(std::size_t first, std::size_t second) const {
    return name_of_ ? sformat("{} and {}", name_of_(first), name_of_(second))
                    : sformat("elements {} and {}", first + 1, second + 1);
}

Status validate_cabinet(const Cabinet& cabinet) {
    return validate_cabinet_with_names(cabinet, ElementNames{});
}

Status validate_cabinet_with_names(const Cabinet& cabinet, const ElementNames& names) {
    for (const auto& [name, size] :
         {std::pair{"width", cabinet.width}, {"height", cabinet.height}, {"depth", cabinet.depth}})
        if (!is_positive(size))
            return fail("the cabinet's {} must be positive", name);
    const auto plan = build_plan(cabinet);
    if (!plan)
        return fail(plan.error());
    Status valid = check_top_and_bottom(cabinet, *plan);
    for (std::size_t index = 0; valid && index < cabinet.elements.size(); ++index)
        valid = ElementCheck(cabinet, *plan, names, index).run();
    if (!valid)
        return valid;
    const auto pairs = merged_pairs(cabinet);
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto [a, b] = pairs[k];
        const auto in_later = [&](std::size_t element) {
            return std::any_of(pairs.begin() + static_cast<std::ptrdiff_t>(k) + 1, pairs.end(),
                               [&](const auto& pair) { return pair.first == element || pair.second == element; });
        };
        if (in_later(a) || in_later(b))
            return fail("{}: a waveguide merges with one other at most", names.one(in_later(a) ? a : b));
        if (Status merge = check_merged_pair(merged_pair_setup(cabinet, a, b)); !merge)
            return fail("{} merge: {}", names.two(a, b), merge.error());
    }
    return {};
}

} // namespace korvel::mesh
