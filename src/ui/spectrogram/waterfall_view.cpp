#include "ui/spectrogram/waterfall_view.h"

#include "base/format.h"
#include "base/language.h"
#include "gui/gui.h"
#include "ui/spectrogram/waterfall_scene.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace korvel::ui {
namespace {

using engine::waterfall_height;

constexpr float least_pitch = 0.087266F; // 5°
constexpr float most_pitch = 1.553343F;  // 89°
constexpr float turn_per_point = 0.01F;
constexpr float least_zoom = 0.2F;
constexpr float most_zoom = 5.0F;

/// What the view keeps between frames.
struct WaterfallMemory {
    WaterfallCamera camera;
    std::optional<engine::WaterfallGrid> grid;
    /// The scene of the last camera, area and look over the current grid.
    struct Drawn {
        WaterfallCamera camera;
        gui::Rect area;
        project::WfDisplay display;
        std::size_t slices;
        bool dark;
        WaterfallScene scene;
    };
    std::optional<Drawn> drawn;
};

struct AxisWords {
    std::string unit;
    std::string time_title;
};

AxisWords axis_words(bool periods) {
    return periods ? AxisWords{"cyc", tr("Periods", "Périodes")} : AxisWords{"ms", tr("Time [ms]", "Temps [ms]")};
}

bool update_camera(gui::Ui& ui, const gui::Response& area, WaterfallCamera& camera) {
    const WaterfallCamera before = camera;
    if (area.double_clicked) {
        camera = {};
    } else if (area.dragged_by(gui::MouseButton::Secondary)) {
        camera.pan += area.drag_delta;
    } else if (area.dragged_by(gui::MouseButton::Primary)) {
        camera.yaw += turn_per_point * area.drag_delta.x;
        camera.pitch = std::clamp(camera.pitch + turn_per_point * area.drag_delta.y, least_pitch, most_pitch);
    }
    if (area.hovered) {
        const gui::Input& input = ui.input();
        if (const float wheel = ui.take_wheel_unscrolled({.y = true}).y; wheel != 0)
            camera.zoom = std::clamp(camera.zoom * (1 + 0.0015F * wheel), least_zoom, most_zoom);
        if (input.zoom != 1)
            camera.zoom = std::clamp(camera.zoom * input.zoom, least_zoom, most_zoom);
    }
    return !(camera == before);
}

std::string frequency_tick_label(double freq_hz) {
    if (freq_hz < 1000)
        return user_format("{:.0}", freq_hz);
    const double k = freq_hz / 1000;
    return std::abs(std::round(k) - k) < 0.05 ? user_format("{:.0}k", k) : user_format("{:.1}k", k);
}

void draw_frame(const gui::Painter& painter, const WaterfallProjection& projection, const engine::WaterfallGrid& grid,
                const gui::ThemePalette& theme) {
    const gui::Stroke edge{1.0F, theme.text_muted};
    const auto line = [&](ScenePoint a, ScenePoint b, gui::Stroke stroke) {
        painter.line(projection.to_screen(a), projection.to_screen(b), stroke);
    };
    for (const double h : {0.0, static_cast<double>(waterfall_height)}) {
        line({-0.5, -0.5, h}, {0.5, -0.5, h}, edge);
        line({0.5, -0.5, h}, {0.5, 0.5, h}, edge);
        line({0.5, 0.5, h}, {-0.5, 0.5, h}, edge);
        line({-0.5, 0.5, h}, {-0.5, -0.5, h}, edge);
    }
    for (const auto& [t, f] : {std::pair{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}})
        line({t, f, 0}, {t, f, waterfall_height}, edge);
    const auto half = [](std::uint8_t channel) { return static_cast<std::uint8_t>((channel + 1) / 2); };
    const gui::Color floor_colour{half(theme.text_muted.r), half(theme.text_muted.g), half(theme.text_muted.b),
                                  theme.text_muted.a};
    const gui::Stroke floor{0.5F, floor_colour};
    const double log_low = grid.key.data->log_freq_min;
    const double log_high = grid.key.data->log_freq_max;
    for (const double freq_hz : engine::log_decade_ticks(log_low, log_high)) {
        const double f = (std::log10(freq_hz) - log_low) / (log_high - log_low) - 0.5;
        line({-0.5, f, 0}, {0.5, f, 0}, floor);
    }
    const double span = grid.time_end - grid.time_start;
    if (span > 0)
        for (const double time : engine::nice_linear_ticks(8, grid.time_start, grid.time_end)) {
            const double t = (time - grid.time_start) / span - 0.5;
            line({t, -0.5, 0}, {t, 0.5, 0}, floor);
        }
}

void draw_labels(const gui::Ui& ui, const gui::Painter& painter, const WaterfallProjection& projection,
                 const engine::WaterfallGrid& grid, const project::SpectrogramSettings& live,
                 const gui::ThemePalette& theme) {
    const gui::TextStyle tick_style{.size = 12, .color = theme.text_muted};
    const gui::TextStyle title_style{.size = 13.5F, .color = theme.text};
    const AxisWords words = axis_words(grid.key.data->periods_axis);
    const double span = grid.time_end - grid.time_start;
    std::vector<gui::Rect> time_ticks;
    if (span > 0)
        for (const double time : engine::nice_linear_ticks(6, grid.time_start, grid.time_end))
            time_ticks.push_back(painter.text(projection.to_screen({(time - grid.time_start) / span - 0.5, -0.535, 0}),
                                              gui::anchor::top, user_format("{:.0}", time), tick_style));
    gui::TextLayoutRef time_title = ui.layout_text(words.time_title, title_style);
    const gui::Vec2 title_at = projection.to_screen({0, -0.577, 0});
    const gui::Rect placed = clear_of_ticks(gui::Rect::anchored(title_at, gui::anchor::top, time_title->size),
                                            title_at - projection.to_screen({0, -0.5, 0}), time_ticks);
    painter.text(placed.min, std::move(time_title), theme.text);

    const double log_low = grid.key.data->log_freq_min;
    const double log_high = grid.key.data->log_freq_max;
    std::optional<float> last_y;
    for (const double freq_hz : engine::log_decade_ticks(log_low, log_high)) {
        const gui::Vec2 at =
            projection.to_screen({0.535, (std::log10(freq_hz) - log_low) / (log_high - log_low) - 0.5, 0});
        if (last_y && std::abs(at.y - *last_y) < 14)
            continue;
        painter.text(at, gui::anchor::left, frequency_tick_label(freq_hz), tick_style);
        last_y = at.y;
    }
    painter.text(projection.to_screen({0.5, 0.591, 0}), gui::anchor::bottom, tr("Freq [Hz]", "Fréq [Hz]"), title_style);

    const double range_db = live.display_max_db - live.display_min_db;
    for (const double level : engine::nice_linear_ticks(5, live.display_min_db, live.display_max_db))
        painter.text(
            projection.to_screen({-0.535, -0.535, waterfall_height * (level - live.display_min_db) / range_db}),
            gui::anchor::right, user_format("{:.0}", level), tick_style);
    painter.text(projection.to_screen({-0.5, -0.5, 0.497}), gui::anchor::bottom_left, tr("Level [dB]", "Niveau [dB]"),
                 title_style);
}

/// The point of the surface under the pointer: where the view ray enters it, or the nearest grid point on screen.
std::optional<ScenePoint> surface_under(gui::Vec2 pointer, const WaterfallProjection& projection,
                                        const engine::WaterfallGrid& grid) {
    const auto above_surface = [&](const ScenePoint& point) -> std::optional<double> {
        if (std::abs(point.t) > 0.5 || std::abs(point.f) > 0.5)
            return std::nullopt;
        return point.h - waterfall_height * engine::sample_waterfall_grid(grid, point.t, point.f);
    };
    std::optional<ScenePoint> closest;
    double closest_gap = std::numeric_limits<double>::infinity();
    std::optional<double> previous_depth;
    for (int k = 0; k <= 1000; ++k) {
        const double depth = -1.4 + 0.0024 * k;
        const ScenePoint point = projection.at_depth(pointer, depth);
        const std::optional<double> gap = above_surface(point);
        if (!gap) {
            previous_depth.reset();
            continue;
        }
        if (std::abs(*gap) < closest_gap) {
            closest_gap = std::abs(*gap);
            closest = point;
        }
        if (*gap <= 0 && previous_depth) {
            double front = *previous_depth;
            double back = depth;
            for (int step = 0; step < 30; ++step) {
                const double middle = (front + back) / 2;
                const std::optional<double> there = above_surface(projection.at_depth(pointer, middle));
                (there && *there <= 0 ? back : front) = middle;
            }
            return projection.at_depth(pointer, back);
        }
        previous_depth = depth;
    }
    if (closest && closest_gap < 0.03)
        return closest;
    const std::size_t column_step = std::max<std::size_t>(grid.cols / 160, 1);
    const std::size_t row_step = std::max<std::size_t>(grid.rows / 160, 1);
    std::optional<ScenePoint> best;
    double best_distance = std::numeric_limits<double>::infinity();
    double best_depth = 0;
    for (std::size_t r = 0; r < grid.rows; r += row_step)
        for (std::size_t c = 0; c < grid.cols; c += column_step) {
            const ScenePoint point{static_cast<double>(c) / static_cast<double>(grid.cols - 1) - 0.5,
                                   static_cast<double>(r) / static_cast<double>(grid.rows - 1) - 0.5,
                                   waterfall_height * grid.values[r * grid.cols + c]};
            const double distance = (projection.to_screen(point) - pointer).length();
            const double depth = projection.depth(point);
            if (distance < best_distance - 6 || (distance < best_distance + 6 && depth < best_depth)) {
                best = point;
                best_distance = distance;
                best_depth = depth;
            }
        }
    return best_distance <= 18 ? best : std::nullopt;
}

void draw_hover(gui::Ui& ui, const gui::Painter& painter, const gui::Rect& area, gui::Vec2 pointer,
                const WaterfallProjection& projection, const engine::WaterfallGrid& grid,
                const project::SpectrogramSettings& live) {
    std::optional<ScenePoint> found = surface_under(pointer, projection, grid);
    if (!found)
        return;
    const double t = std::clamp(found->t, -0.5, 0.5);
    const double f = std::clamp(found->f, -0.5, 0.5);
    const auto on_surface = [&](double ts, double fs) {
        return projection.to_screen({ts, fs, waterfall_height * engine::sample_waterfall_grid(grid, ts, fs)});
    };
    std::vector<gui::Vec2> along_time;
    for (std::size_t c = 0; c < grid.cols; ++c)
        along_time.push_back(on_surface(static_cast<double>(c) / static_cast<double>(grid.cols - 1) - 0.5, f));
    std::vector<gui::Vec2> along_freq;
    for (std::size_t r = 0; r < grid.rows; ++r)
        along_freq.push_back(on_surface(t, static_cast<double>(r) / static_cast<double>(grid.rows - 1) - 0.5));
    const gui::Color shadow = gui::Color::rgba(0, 0, 0, 150);
    for (const std::vector<gui::Vec2>* line : {&along_time, &along_freq}) {
        painter.polyline(*line, {3.0F, shadow});
        painter.polyline(*line, {1.5F, gui::white});
    }
    const gui::Vec2 dot = on_surface(t, f);
    painter.circle(dot, 4, shadow);
    painter.circle(dot, 2.5F, gui::white);

    const engine::SpectrogramData& data = *grid.key.data;
    const double time = grid.time_start + (t + 0.5) * (grid.time_end - grid.time_start);
    const double freq_hz = std::pow(10.0, (f + 0.5) * (data.log_freq_max - data.log_freq_min) + data.log_freq_min);
    const double level =
        live.display_min_db + engine::sample_waterfall_grid(grid, t, f) * (live.display_max_db - live.display_min_db);
    const std::string frequency =
        freq_hz >= 1000 ? user_format("{:.2} kHz", freq_hz / 1000) : user_format("{:.0} Hz", freq_hz);
    const std::string text =
        user_format("{:.1} {}   {}   {:.1} dB", time, axis_words(data.periods_axis).unit, frequency, level);
    const gui::ThemePalette& theme = ui.themed_text_style();
    const gui::TextStyle style{.size = 12.5F, .color = theme.text};
    const gui::Vec2 size = ui.text_size(text, style) + gui::Vec2{12, 8};
    gui::Vec2 corner = pointer + gui::Vec2{16, 16};
    corner.x = std::min(corner.x, area.max.x - 2 - size.x);
    corner.y = std::min(corner.y, area.max.y - 2 - size.y);
    const gui::Rect box{corner, corner + size};
    painter.fill(box, theme.panel_fill, 3);
    painter.outline(box, {0.5F, theme.text_muted}, 3);
    painter.text(corner + gui::Vec2{6, 4}, gui::anchor::top_left, text, style);
}

} // namespace

void waterfall_view(gui::Ui& ui, const engine::SpectrogramResult& result, const project::SpectrogramSettings& live,
                    float width, float height) {
    WaterfallMemory& memory = ui.memory<WaterfallMemory>("spectrogram_waterfall");
    const gui::Response area = ui.allocate({width, height}, gui::Sense::Drag, "waterfall");
    const gui::Painter painter = ui.painter().clipped(area.rect);
    if (!painter.visible(area.rect))
        return;
    const gui::ThemePalette& theme = ui.themed_text_style();
    painter.fill(area.rect, theme.extreme_fill, 4);
    const engine::SharedSpectrogram& data = result.smoothed ? result.smoothed : result.data;
    if (!data) {
        memory.grid.reset();
        memory.drawn.reset();
        painter.text(area.rect.center(), gui::anchor::center,
                     tr("No data for the waterfall view.", "Aucune donnée pour la vue en cascade."));
        return;
    }
    if (update_camera(ui, area, memory.camera))
        ui.request_repaint();

    const auto [cols, rows] = engine::waterfall_grid_size(width, height);
    const engine::WaterfallGridKey key{.data = data,
                                       .min_db = live.display_min_db,
                                       .max_db = live.display_max_db,
                                       .cols = cols,
                                       .rows = rows,
                                       .shown_time_start = result.frame.shown_time_start,
                                       .shown_time_end = result.frame.shown_time_end,
                                       .per_band = live.normalize_per_band};
    if (!memory.grid || !(memory.grid->key == key)) {
        memory.grid = engine::build_waterfall_grid(key);
        memory.drawn.reset();
    }
    const engine::WaterfallGrid& grid = *memory.grid;
    const WaterfallProjection projection(memory.camera, area.rect);
    const std::size_t slices = std::max<std::size_t>(live.wf_slices, 1);
    WaterfallMemory::Drawn& drawn = [&]() -> WaterfallMemory::Drawn& {
        const bool same = memory.drawn && memory.drawn->camera == memory.camera && memory.drawn->area == area.rect &&
                          memory.drawn->display == live.wf_display && memory.drawn->slices == slices &&
                          memory.drawn->dark == theme.dark;
        if (!same) {
            const WaterfallLook look{live.wf_display, slices, theme.foreground(), theme.extreme_fill};
            memory.drawn =
                WaterfallMemory::Drawn{memory.camera, area.rect,  live.wf_display,
                                       slices,        theme.dark, build_waterfall_scene(grid, projection, look)};
        }
        return *memory.drawn;
    }();

    draw_frame(painter, projection, grid, theme);
    const gui::Stroke slice_stroke{1.3F, theme.foreground()};
    for (const auto& layer : drawn.scene.layers) {
        if (const auto* mesh = std::get_if<gui::MeshPart>(&layer))
            painter.mesh(*mesh);
        else
            painter.polyline(std::get<WaterfallScene::Polyline>(layer).points, slice_stroke);
    }
    draw_labels(ui, painter, projection, grid, live, theme);
    if (area.hovered && !area.dragged && ui.input().pointer && projection.scale() >= 1e-6 && grid.cols >= 2 &&
        grid.rows >= 2)
        draw_hover(ui, painter, area.rect, *ui.input().pointer, projection, grid, live);
}

} // namespace korvel::ui
