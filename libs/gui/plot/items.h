#pragma once

#include "gui/image.h"
#include "gui/plot/series.h"

#include <optional>
#include <string>

namespace korvel::gui {

/// Solid, dashed or dotted.
struct LineStyle {
    enum class Kind { Solid, Dashed, Dotted };
    Kind kind = Kind::Solid;
    float length = 0; ///< Of a dash, or from one dot to the next, in points.

    bool operator==(const LineStyle&) const = default;
};

constexpr LineStyle dashed(float dash_length) {
    return {LineStyle::Kind::Dashed, dash_length};
}
constexpr LineStyle dotted(float spacing) {
    return {LineStyle::Kind::Dotted, spacing};
}

/// How a line of a plot looks. Items of one name share a legend entry; an empty name has none.
struct Line {
    std::string name{};
    std::optional<Color> color{}; ///< Absent: the n-th such item gets `curve_colour(n)`.
    float width = 1.5f;
    LineStyle style{};
    std::optional<std::size_t> tag{}; ///< The caller's number for the line, which the read-out gets back.
    /// The colour is data, as a step of a colour scale: drawn as given rather than made to stand out from
    /// the plot's background.
    bool colour_as_given = false;
};

/// How a set of round markers looks.
struct Markers {
    std::string name{};
    std::optional<Color> color{}; ///< Absent: the n-th such item gets `curve_colour(n)`.
    float radius = 3;
    bool filled = true;
};

/// How a band over the whole height of a plot looks.
struct Band {
    std::string name{};
    Color fill;
    Color border{};
};

/// One thing that a plot shows.
struct PlotItem {
    struct Curve {
        Series points;
    };
    struct Dots {
        Series points;
        float radius;
        bool filled;
    };
    struct Vertical {
        double x;
    };
    struct Span {
        PlotRange x;
        Color fill;
    };
    struct Picture {
        Texture texture;
        PlotBounds area;
    };

    std::variant<Curve, Dots, Vertical, Span, Picture> shape;
    Line look; ///< Always with a colour.

    /// What the automatic ranges have to cover.
    PlotBounds bounds() const;
};

} // namespace korvel::gui
