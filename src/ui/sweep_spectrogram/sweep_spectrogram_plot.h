#pragma once

#include "capture/signal/sweep_spectrogram.h"
#include "engine/analysis/cell_block.h"
#include "gui/image.h"
#include "gui/plot/items.h"
#include "gui/ui.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::ui {

/// The id of the map's plot, under the number of results received.
inline constexpr std::string_view sweep_spectrogram_plot_id = "sweep_spectrogram_plot";

/// What the window gives the plot of a sweep's map.
struct SweepPlotView {
    double min_db = -80.0;
    bool show_harmonic_guides = false;
    std::size_t results_received = 0; ///< A new result starts with a fresh view.
    float width = 0;
    float height = 0;
};

using engine::CellBlock;

/// How many of the map's cells, across and up, one point of the plot covers in the view that it shows: the whole map,
/// or the part of it that the user zoomed to.
CellBlock cells_per_point(const capture::SweepSpectrogramResult& result, const gui::PlotTransform& view);

/// The view of a plot of the whole map, `width` by `height` points inside its axes, before it has been shown.
gui::PlotTransform whole_map_view(const capture::SweepSpectrogramResult& result, float width, float height);

/// The picture of a map: one pixel per cell, the highest frequency on top, levels from `min_db` (blue) to 0 dB (red).
/// Each block of cells takes the colour of its loudest, so that a ridge thinner than a point of the plot is drawn at
/// the level of its crest, as the read-out gives it.
gui::Image sweep_spectrogram_image(const capture::SweepSpectrogramResult& result, double min_db, CellBlock block = {});

/// Where harmonic `harmonic` (1 for the fundamental) of the sweep lies over time, as (s, log10 Hz), within the
/// analysed frequencies; nothing when fewer than two points are left.
std::vector<gui::PlotPoint> harmonic_guide_points(const capture::SweepSpectrogramResult& result, int harmonic);

/// The read-out at a point (s, log10 Hz) of the plot, after the name of the track under the pointer, if any.
std::string sweep_spectrogram_hover_text(const capture::SweepSpectrogramResult& result, double min_db,
                                         std::string_view name, gui::PlotPoint point);

/// The map over time and frequency, its harmonic guides, and the colour bar beside it; gives the view that was drawn.
gui::PlotTransform draw_sweep_spectrogram(gui::Ui& ui, const capture::SweepSpectrogramResult& result,
                                          const gui::Texture& texture, const SweepPlotView& view);

/// The map drawn from `texture`, its picture, which is painted again when the bottom of the scale or the pooling of
/// the view's cells has changed since it was made.
void show_sweep_spectrogram_map(gui::Ui& ui, const capture::SweepSpectrogramResult& result,
                                std::shared_ptr<const void>& texture, double& texture_min_db,
                                const SweepPlotView& view);

} // namespace korvel::ui
