#pragma once

#include "acoustics/room/reflections.h"
#include "acoustics/room/room_analysis.h"
#include "acoustics/room/room_findings.h"
#include "gui/plot/plot.h"

#include <optional>
#include <vector>

namespace korvel::ui {

/// What the Room Analysis window draws, made once for each analysis.
struct RoomDisplay {
    std::shared_ptr<const acoustics::RoomAnalysis> analysis;
    std::vector<gui::PlotPoint> cepstrum;               ///< Delay in ms, level.
    std::vector<acoustics::ReflectedCopy> peaks;        ///< The reflections the table lists, strongest first.
    std::vector<gui::PlotPoint> spread;                 ///< On a frequency axis.
    std::vector<gui::PlotPoint> average;                ///< On a frequency axis, up to 300 Hz.
    std::vector<std::vector<gui::PlotPoint>> positions; ///< Each position's level, on a frequency axis, up to 300 Hz.
    /// Each position's low-frequency detail, on a frequency axis, over the levels' span up to 300 Hz; empty where the
    /// position has none.
    std::vector<std::vector<gui::PlotPoint>> details;
};

/// The display data of an analysis.
RoomDisplay room_display(std::shared_ptr<const acoustics::RoomAnalysis> analysis);

/// Returns every plot of the room window to following its curves, where the user had moved it: another project's room
/// is no place for the views left over this one's, as in the main window's graphs.
void forget_room_plot_views(gui::Ui& ui);

/// The points of the decay plot: for each band, a position's own time or the mean of the positions. A band without a
/// time is a gap (not a number), so that no line bridges it.
struct DecaySeries {
    std::vector<std::vector<gui::PlotPoint>> positions; ///< In the analysis's order.
    std::vector<gui::PlotPoint> mean;
};

/// The points of one decay time, on a frequency axis.
DecaySeries decay_series(const acoustics::RoomAnalysis& analysis, acoustics::DecayMetric metric);

/// One decay time per band: each position's as thin lines, their mean as a thick one.
void decay_plot(gui::Ui& ui, const acoustics::RoomAnalysis& analysis, acoustics::DecayMetric metric);

/// The points of the clarity plot: each band's C50 and C80, averaged over the positions. A band without the figure is
/// a gap (not a number), as in the decay plot, so that no line bridges it.
struct ClaritySeries {
    std::vector<gui::PlotPoint> c50, c80;
};

/// The points of C50 and C80, on a frequency axis.
ClaritySeries clarity_series(const acoustics::RoomAnalysis& analysis);

/// C50 and C80 of the bands from 125 Hz, averaged over the positions.
void clarity_plot(gui::Ui& ui, const acoustics::RoomAnalysis& analysis);

/// What the cepstrum plot reads at a point: the curve's name, the delay in ms with the extra path in m, and the level
/// with its sign. Its first line is empty away from a curve.
std::string cepstrum_hover_label(const gui::PlotHover& hover);

/// The cepstrum from 0.3 to 50 ms, with the reflections read in the responses marked at their delay in ms and their
/// extra path in m.
void cepstrum_plot(gui::Ui& ui, const RoomDisplay& display);

/// The standard deviation of the positions' levels over frequency.
void spread_plot(gui::Ui& ui, const RoomDisplay& display);

/// The positions' levels and their power average under 300 Hz, with the modes and the Schroeder frequency.
void modes_plot(gui::Ui& ui, const RoomDisplay& display, std::optional<acoustics::SchroederFrequency> schroeder);

/// Each position's low-frequency detail under 300 Hz, its modes as peaks and dips around 0 dB, with the modes marked.
void lf_detail_plot(gui::Ui& ui, const RoomDisplay& display);

} // namespace korvel::ui
