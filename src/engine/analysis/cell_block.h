#pragma once

#include <cstddef>

namespace korvel::engine {

/// How many cells of a map, across its columns and up its rows, share one point of the display. A picture draws each
/// block at the level of its loudest cell, so that a ridge thinner than a point shows at its crest, as the read-out
/// gives it, and not at whichever cell the display happens to sample.
struct CellBlock {
    std::size_t columns = 1;
    std::size_t rows = 1;

    bool operator==(const CellBlock&) const = default;
};

/// How many points of the display a map's time range and its frequency range take, at the view's scale; 0 where
/// that is not known.
struct MapPoints {
    double time = 0.0;
    double frequency = 0.0;

    bool operator==(const MapPoints&) const = default;
};

/// The points that an extent `map_span` takes in a view that shows `shown_span` over `frame_points`; 0 when a span
/// is not positive.
double map_points(double map_span, double shown_span, double frame_points);

/// The cells of one axis that share a point when they take `points` points: 1 when each has a point or more of its
/// own, or when the points are not known.
std::size_t cells_per_point(std::size_t cells, double points);

/// The block of a map of `columns` × `rows` cells that takes `points`.
CellBlock cell_block(std::size_t columns, std::size_t rows, MapPoints points);

} // namespace korvel::engine
