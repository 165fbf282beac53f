#include "ui/spectrogram/waterfall_scene.h"

#include "base/parallel.h"
#include "base/widest_vectors.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <type_traits>

namespace korvel::ui {
namespace {

using engine::waterfall_height;

constexpr double eye_distance = 3.4;
constexpr float fit_margin = 80;
constexpr float points_per_slice = 1.4F;
/// The light comes from the upper left, in front: sideways, up and depth components.
constexpr std::array<double, 3> light{-0.3498426, 0.5997302, -0.7196763};

/// The corners of the box and the places of the labels, which the fitted view keeps inside the area.
constexpr std::array<ScenePoint, 16> fit_anchors{{{-0.5, -0.5, 0},
                                                  {0.5, -0.5, 0},
                                                  {0.5, 0.5, 0},
                                                  {-0.5, 0.5, 0},
                                                  {-0.5, -0.5, waterfall_height},
                                                  {0.5, -0.5, waterfall_height},
                                                  {0.5, 0.5, waterfall_height},
                                                  {-0.5, 0.5, waterfall_height},
                                                  {-0.5, -0.577, 0},
                                                  {0.5, -0.577, 0},
                                                  {0.5875, -0.5, 0},
                                                  {0.5875, 0.5, 0},
                                                  {0.5, 0.591, 0},
                                                  {-0.5875, -0.535, 0},
                                                  {-0.5875, -0.535, waterfall_height},
                                                  {-0.5, -0.5, 0.497}}};

double grid_t(std::size_t column, std::size_t columns) {
    return static_cast<double>(column) / static_cast<double>(columns - 1) - 0.5;
}

/// Which way the strips, the rows and the slices run so that the far ones are drawn first.
struct DrawingOrder {
    bool strips_descending;
    bool rows_descending;
};

DrawingOrder drawing_order(const WaterfallProjection& projection) {
    return {projection.sin_yaw() * projection.cos_pitch() >= 0, projection.cos_yaw() * projection.cos_pitch() >= 0};
}

std::vector<std::size_t> ordered(std::size_t count, bool descending) {
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = descending ? count - 1 - i : i;
    return order;
}

/// Points of the scene turned about the vertical axis (see `WaterfallProjection::to_screen_turned`), a run each.
struct TurnedPoints {
    explicit TurnedPoints(std::size_t count) : across(count), along(count), heights(count) {}

    std::vector<double> across;
    std::vector<double> along;
    std::vector<double> heights;
};

/// Each point's colour dimmed by how far its surface faces away from the light, its normal turned into the view (its
/// sideways, upward and depth components) as the projection turns the scene.
class Shading {
public:
    explicit Shading(const WaterfallProjection& projection)
        : sin_yaw_(projection.sin_yaw()), cos_yaw_(projection.cos_yaw()), sin_pitch_(projection.sin_pitch()),
          cos_pitch_(projection.cos_pitch()) {}

    // Two plain loops, whose choices are made as `std::max` and `std::clamp` make them but without branches, so that
    // each takes several points at once.
    void shade(std::span<const std::array<float, 3>> normals, std::span<const engine::Rgba> colours,
               std::span<double> brightness, std::span<gui::Color> shaded_colours) const {
        for (std::size_t k = 0; k < normals.size(); ++k) {
            const double x = normals[k][0] * cos_yaw_ - normals[k][1] * sin_yaw_;
            const double z = normals[k][0] * sin_yaw_ + normals[k][1] * cos_yaw_;
            const double up = z * sin_pitch_ + normals[k][2] * cos_pitch_;
            const double depth = z * cos_pitch_ - normals[k][2] * sin_pitch_;
            const double facing = x * light[0] + up * light[1] + depth * light[2];
            brightness[k] = 0.4 + 0.6 * (0.0 < facing ? facing : 0.0);
        }
        for (std::size_t k = 0; k < colours.size(); ++k) {
            const auto channel = [&](std::uint8_t value) {
                const double scaled = static_cast<double>(value) * brightness[k];
                const double clamped = scaled < 0.0 ? 0.0 : (255.0 < scaled ? 255.0 : scaled);
                return static_cast<std::uint8_t>(static_cast<std::int32_t>(clamped));
            };
            shaded_colours[k] = {channel(colours[k].r), channel(colours[k].g), channel(colours[k].b), 255};
        }
    }

private:
    double sin_yaw_, cos_yaw_, sin_pitch_, cos_pitch_;
};

/// Each grid point projected and shaded, column after column, the rows of each in the drawing order: a strip's
/// vertices are those of its two columns, one run of the list. The strips' meshes view into it.
class SurfaceVertices {
public:
    SurfaceVertices(std::size_t count, std::vector<std::uint32_t> indices)
        : vertices_(static_cast<gui::Mesh::Vertex*>(::operator new(count * sizeof(gui::Mesh::Vertex)))), count_(count),
          indices_(std::move(indices)) {}

    /// Where the vertices go; each is written once, by the task of its row.
    gui::Mesh::Vertex* storage() { return vertices_.get(); }
    std::span<const gui::Mesh::Vertex> vertices() const { return {vertices_.get(), count_}; }
    std::span<const std::uint32_t> indices() const { return indices_; }

private:
    // Setting every vertex first would take one thread as long as the rows take all of them.
    static_assert(std::is_trivially_destructible_v<gui::Mesh::Vertex>);
    struct Release {
        void operator()(gui::Mesh::Vertex* vertices) const { ::operator delete(vertices); }
    };
    std::unique_ptr<gui::Mesh::Vertex[], Release> vertices_;
    std::size_t count_;
    std::vector<std::uint32_t> indices_;
};

class SceneBuilder {
public:
    SceneBuilder(const engine::WaterfallGrid& grid, const WaterfallProjection& projection, const WaterfallLook& look)
        : grid_(grid), projection_(projection), look_(look), order_(drawing_order(projection)),
          rows_(ordered(grid.rows, order_.rows_descending)) {}

    WaterfallScene build() {
        const std::size_t strips = grid_.cols - 1;
        const std::vector<std::size_t> strip_order = ordered(strips, order_.strips_descending);
        WaterfallScene scene;
        if (look_.display == project::WfDisplay::Surface) {
            const auto surface = surface_vertices(surface_triangles(strip_order));
            scene.layers.emplace_back(gui::MeshPart(surface, surface->vertices(), surface->indices()));
            return scene;
        }
        std::vector<std::vector<double>> slices_of_strip(strips);
        const std::size_t count = waterfall_slice_count(look_.slices, projection_);
        for (std::size_t k = 0; k < count; ++k) {
            const double t = static_cast<double>(k) / static_cast<double>(count - 1) - 0.5;
            const auto strip = std::min(static_cast<std::size_t>((t + 0.5) * static_cast<double>(strips)), strips - 1);
            slices_of_strip[strip].push_back(t);
        }
        for (std::vector<double>& slices : slices_of_strip)
            if (order_.strips_descending)
                std::ranges::reverse(slices);
        // The strips and the slices are built side by side, and laid back to front.
        const bool meshed = look_.display == project::WfDisplay::SurfaceSlices;
        const std::shared_ptr<const SurfaceVertices> surface = meshed ? surface_vertices(strip_triangles()) : nullptr;
        std::vector<double> slice_times;
        for (const std::size_t strip : strip_order)
            slice_times.insert(slice_times.end(), slices_of_strip[strip].begin(), slices_of_strip[strip].end());
        std::vector<SliceLayers> slices =
            parallel_map(slice_times.size(), [&](std::size_t k) { return slice_layers(slice_times[k]); });
        auto next_slice = slices.begin();
        for (const std::size_t strip : strip_order) {
            if (surface)
                scene.layers.emplace_back(gui::MeshPart(
                    surface, surface->vertices().subspan(strip * rows_.size(), 2 * rows_.size()), surface->indices()));
            for (std::size_t k = 0; k < slices_of_strip[strip].size(); ++k, ++next_slice) {
                if (next_slice->curtain)
                    scene.layers.emplace_back(std::move(next_slice->curtain));
                scene.layers.emplace_back(std::move(next_slice->line));
            }
        }
        return scene;
    }

private:
    /// The index of the vertex of grid column `column` and of the `j`-th row in the drawing order.
    std::uint32_t vertex_at(std::size_t column, std::size_t j) const {
        return static_cast<std::uint32_t>(column * rows_.size() + j);
    }

    /// The triangles of a strip, the same for each over its own two columns: two for each pair of rows, taken in the
    /// drawing order.
    std::vector<std::uint32_t> strip_triangles() const {
        std::vector<std::uint32_t> indices;
        indices.reserve(6 * rows_.size());
        for (std::size_t j = 0; j + 1 < rows_.size(); ++j)
            indices.insert(indices.end(), {vertex_at(0, j), vertex_at(1, j), vertex_at(1, j + 1), vertex_at(0, j),
                                           vertex_at(1, j + 1), vertex_at(0, j + 1)});
        return indices;
    }

    /// The triangles of every strip in the drawing order, over the whole grid.
    std::vector<std::uint32_t> surface_triangles(std::span<const std::size_t> strip_order) const {
        std::vector<std::uint32_t> indices;
        indices.reserve(6 * strip_order.size() * rows_.size());
        for (const std::size_t strip : strip_order)
            for (std::size_t j = 0; j + 1 < rows_.size(); ++j) {
                const std::uint32_t a = vertex_at(strip, j), b = vertex_at(strip + 1, j);
                const std::uint32_t c = vertex_at(strip + 1, j + 1), d = vertex_at(strip, j + 1);
                indices.insert(indices.end(), {a, b, c, a, c, d});
            }
        return indices;
    }

    std::shared_ptr<const SurfaceVertices> surface_vertices(std::vector<std::uint32_t> indices) const {
        const std::size_t rows = rows_.size();
        const std::size_t cols = grid_.cols;
        auto surface = std::make_shared<SurfaceVertices>(grid_.values.size(), std::move(indices));
        // The products of time and frequency with the yaw's sine and cosine, once for each column, and for each row
        // in its task.
        std::vector<double> across_t(cols);
        std::vector<double> along_t(cols);
        for (std::size_t c = 0; c < cols; ++c) {
            across_t[c] = grid_t(c, cols) * projection_.cos_yaw();
            along_t[c] = grid_t(c, cols) * projection_.sin_yaw();
        }
        const Shading shading(projection_);
        // A few rows a task, so that each writes whole runs of its columns' vertices while it reads the rows along.
        constexpr std::size_t rows_a_task = 16;
        gui::Mesh::Vertex* const out = surface->storage();
        parallel_for_ranges(rows, rows_a_task, [&](std::size_t first, std::size_t end) {
            TurnedPoints turned(cols);
            std::vector<gui::Vec2> screen(cols);
            std::vector<double> brightness(cols);
            std::vector<gui::Color> colours(cols);
            with_widest_vectors([&] {
                for (std::size_t j = first; j < end; ++j) {
                    const std::size_t r = rows_[j];
                    const double across_f = grid_t(r, grid_.rows) * projection_.sin_yaw();
                    const double along_f = grid_t(r, grid_.rows) * projection_.cos_yaw();
                    const std::size_t row_start = r * cols;
                    for (std::size_t c = 0; c < cols; ++c) {
                        turned.across[c] = across_t[c] - across_f;
                        turned.along[c] = along_t[c] + along_f;
                        turned.heights[c] = waterfall_height * grid_.values[row_start + c];
                    }
                    projection_.to_screen_turned(turned.across, turned.along, turned.heights, screen);
                    shading.shade(std::span(grid_.normals).subspan(row_start, cols),
                                  std::span(grid_.colours).subspan(row_start, cols), brightness, colours);
                    for (std::size_t c = 0; c < cols; ++c)
                        std::construct_at(out + c * rows + j, gui::Mesh::Vertex{screen[c], colours[c]});
                }
            });
        });
        return surface;
    }

    /// A slice's line, and in `Slices` the curtain drawn before it.
    struct SliceLayers {
        std::shared_ptr<const gui::Mesh> curtain;
        WaterfallScene::Polyline line;
    };

    SliceLayers slice_layers(double t) const {
        SliceLayers layers;
        WaterfallScene::Polyline& line = layers.line;
        const std::size_t count = rows_.size();
        TurnedPoints turned(count);
        line.points.resize(count);
        std::vector<gui::Vec2> floor;
        with_widest_vectors([&] {
            for (std::size_t j = 0; j < count; ++j) {
                const double f = grid_t(rows_[j], grid_.rows);
                turned.across[j] = t * projection_.cos_yaw() - f * projection_.sin_yaw();
                turned.along[j] = t * projection_.sin_yaw() + f * projection_.cos_yaw();
                turned.heights[j] = waterfall_height * engine::sample_waterfall_grid(grid_, t, f);
            }
            projection_.to_screen_turned(turned.across, turned.along, turned.heights, line.points);
            if (look_.display == project::WfDisplay::Slices) {
                std::ranges::fill(turned.heights, 0.0);
                floor.resize(count);
                projection_.to_screen_turned(turned.across, turned.along, turned.heights, floor);
            }
        });
        if (look_.display == project::WfDisplay::Slices) {
            // A curtain down to the floor hides the slices behind.
            auto curtain = std::make_shared<gui::Mesh>();
            for (std::size_t j = 0; j < line.points.size(); ++j) {
                curtain->vertices.push_back({line.points[j], look_.curtain_colour});
                curtain->vertices.push_back({floor[j], look_.curtain_colour});
            }
            for (std::uint32_t j = 0; j + 1 < line.points.size(); ++j)
                curtain->indices.insert(curtain->indices.end(),
                                        {2 * j, 2 * j + 1, 2 * j + 3, 2 * j, 2 * j + 3, 2 * j + 2});
            layers.curtain = std::move(curtain);
        }
        return layers;
    }

    const engine::WaterfallGrid& grid_;
    const WaterfallProjection& projection_;
    const WaterfallLook& look_;
    DrawingOrder order_;
    std::vector<std::size_t> rows_;
};

} // namespace

WaterfallProjection::WaterfallProjection(const WaterfallCamera& camera, const gui::Rect& area)
    : sin_yaw_(std::sin(camera.yaw)), cos_yaw_(std::cos(camera.yaw)), sin_pitch_(std::sin(camera.pitch)),
      cos_pitch_(std::cos(camera.pitch)), centre_(area.center() + camera.pan) {
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    double top = left;
    double bottom = -left;
    for (const ScenePoint& anchor : fit_anchors) {
        const auto [x, y] = projected(anchor);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    const double width = std::max(right - left, 0.001);
    const double height = std::max(bottom - top, 0.001);
    box_centre_ = {(left + right) / 2, (top + bottom) / 2};
    scale_ = camera.zoom *
             std::max(0.001, std::min((area.width() - fit_margin) / width, (area.height() - fit_margin) / height));
}

std::pair<double, double> WaterfallProjection::projected(const ScenePoint& point) const {
    return projected_turned(point.t * cos_yaw_ - point.f * sin_yaw_, point.t * sin_yaw_ + point.f * cos_yaw_, point.h);
}

std::pair<double, double> WaterfallProjection::projected_turned(double across, double along, double h) const {
    const double d = along * cos_pitch_ - h * sin_pitch_;
    const double u = along * sin_pitch_ + h * cos_pitch_;
    const double perspective = eye_distance / std::max(d + eye_distance, 0.1);
    return {across * perspective, -u * perspective};
}

gui::Vec2 WaterfallProjection::fitted(std::pair<double, double> projected) const {
    return {static_cast<float>(centre_.x + (projected.first - box_centre_.first) * scale_),
            static_cast<float>(centre_.y + (projected.second - box_centre_.second) * scale_)};
}

gui::Vec2 WaterfallProjection::to_screen(const ScenePoint& point) const {
    return fitted(projected(point));
}

gui::Vec2 WaterfallProjection::to_screen_turned(double across, double along, double h) const {
    return fitted(projected_turned(across, along, h));
}

void WaterfallProjection::to_screen_turned(std::span<const double> across, std::span<const double> along,
                                           std::span<const double> h, std::span<gui::Vec2> screen) const {
    for (std::size_t k = 0; k < screen.size(); ++k)
        screen[k] = to_screen_turned(across[k], along[k], h[k]);
}

double WaterfallProjection::depth(const ScenePoint& point) const {
    const double z = point.t * sin_yaw_ + point.f * cos_yaw_;
    return z * cos_pitch_ - point.h * sin_pitch_;
}

ScenePoint WaterfallProjection::at_depth(gui::Vec2 screen, double depth) const {
    const double px = (screen.x - centre_.x) / scale_ + box_centre_.first;
    const double py = -((screen.y - centre_.y) / scale_ + box_centre_.second);
    const double stretch = std::max(depth + eye_distance, 0.1) / eye_distance;
    const double x = px * stretch;
    const double u = py * stretch;
    const double z = depth * cos_pitch_ + u * sin_pitch_;
    const double h = u * cos_pitch_ - depth * sin_pitch_;
    return {x * cos_yaw_ + z * sin_yaw_, -x * sin_yaw_ + z * cos_yaw_, h};
}

std::size_t waterfall_slice_count(std::size_t requested, const WaterfallProjection& projection) {
    const float length = (projection.to_screen({0.5, 0, 0}) - projection.to_screen({-0.5, 0, 0})).length();
    const auto room = static_cast<std::size_t>(std::max(2.0F, length / points_per_slice));
    return std::min(std::clamp<std::size_t>(requested, 2, 400), room);
}

WaterfallScene build_waterfall_scene(const engine::WaterfallGrid& grid, const WaterfallProjection& projection,
                                     const WaterfallLook& look) {
    if (grid.cols < 2 || grid.rows < 2)
        return {};
    return SceneBuilder(grid, projection, look).build();
}

gui::Rect clear_of_ticks(gui::Rect title, gui::Vec2 outward, std::span<const gui::Rect> ticks) {
    constexpr float gap = 2;
    constexpr int most_steps = 400;
    const float length = outward.length();
    const gui::Vec2 step = length > 0 ? outward / length : gui::Vec2{0, 1};
    for (int taken = 0;
         taken < most_steps &&
         std::ranges::any_of(ticks, [&](const gui::Rect& tick) { return tick.expanded(gap).intersects(title); });
         ++taken)
        title = title.translated(step);
    return title;
}

} // namespace korvel::ui
