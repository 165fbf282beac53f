#include "engine/analysis/cell_block.h"

#include <algorithm>
#include <cmath>

namespace korvel::engine {

double map_points(double map_span, double shown_span, double frame_points) {
    if (!(map_span > 0.0 && shown_span > 0.0 && frame_points > 0.0))
        return 0.0;
    // The picture spans the whole map however far the view is zoomed: its cells are spread over as many points as
    // the map's extent takes at the view's scale.
    const double points = map_span / shown_span * frame_points;
    return std::isfinite(points) ? points : 0.0;
}

std::size_t cells_per_point(std::size_t cells, double points) {
    if (!(points >= 1.0))
        return 1;
    return std::max<std::size_t>(static_cast<std::size_t>(std::ceil(static_cast<double>(cells) / points)), 1);
}

CellBlock cell_block(std::size_t columns, std::size_t rows, MapPoints points) {
    return {cells_per_point(columns, points.time), cells_per_point(rows, points.frequency)};
}

} // namespace korvel::engine
