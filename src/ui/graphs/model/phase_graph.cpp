#include "base/language.h"
#include "dsp/signal/peak_timing.h"
#include "dsp/signal/units.h"
#include "ui/graphs/model/frequency_curves.h"
#include "ui/graphs/model/phase_processing.h"
#include "ui/graphs/model/room_overlay.h"

namespace korvel::ui {
namespace {

using engine::CurveKind;
using project::DisplayMode;

constexpr double least_half_range_deg = 1;

/// Decides what delay and how many turns each curve of the display loses.
class PhaseCurves {
public:
    explicit PhaseCurves(const GraphSources& sources)
        : sources_(sources), project_(sources.project),
          combined_band_(combined_crossover_band(project_.drivers())), common_{.window_hz =
                                                                                   frequency_window(sources.settings),
                                                                               .unwrapped = project_.unwrap_phase,
                                                                               .time_centred =
                                                                                   project_.time_centered_phase} {
        if (shares_one_delay())
            common_.slope = common_delay_slope();
        if (shares_one_delay() && common_.unwrapped)
            align_on_only_driver();
    }

    gui::PlotCurveRef of_slot(std::size_t index) const {
        const engine::CurveSlot& slot = sources_.curves.slots[index];
        PhaseTreatment treatment = common_;
        treatment.band_hz = band(index);
        if (slot.kind == CurveKind::Sum && sources_.shows_speakers()) {
            const bool needs_alignment = shares_one_delay() && common_.unwrapped;
            if (!needs_alignment && !slot.phase_view_pts.empty())
                return as_prepared(slot.phase_view_pts);
        }
        if (each_has_own_delay())
            treatment.slope = peak_slope(slot.ir, 0);
        if (common_.unwrapped && shows_firs())
            treatment.offset_deg = offset(slot.phase_pts, treatment);
        return treated(slot.phase_pts, treatment);
    }

    gui::PlotCurveRef of_preview(const RawPreview& raw) const {
        PhaseTreatment treatment = common_;
        if (const project::Driver* driver = raw.driver) {
            if (driver->plays_fir())
                treatment.slope += dsp::two_pi * driver->delay_ms / 1000;
            treatment.band_hz = crossover_band(*driver);
        } else {
            if (const Samples& total = sources_.totals.tot_spk.ir; !total.empty())
                treatment.slope = peak_slope(total, sources_.totals.max_delay_compensation);
            treatment.band_hz = combined_band_;
        }
        return treated(raw.phase, treatment);
    }

private:
    bool shows_firs() const {
        return sources_.mode == DisplayMode::FirFilters || sources_.mode == DisplayMode::FirIirFilters;
    }

    /// The drivers of a loudspeaker lose one and the same delay, so that their phases stay comparable.
    bool shares_one_delay() const {
        return common_.time_centred && sources_.shows_speakers() && !project_.is_room_calibration();
    }

    bool each_has_own_delay() const {
        return (common_.unwrapped || common_.time_centred) &&
               (shows_firs() || (sources_.shows_speakers() && project_.is_room_calibration()));
    }

    std::optional<gui::PlotRange> band(std::size_t slot) const {
        const project::Driver* driver = sources_.driver(slot);
        if (!driver)
            return combined_band_;
        return driver->enabled ? std::optional(crossover_band(*driver)) : std::nullopt;
    }

    double peak_slope(const Samples& ir, double reference_ms) const {
        const double fs = sources_.fs();
        const auto compute = [&] { return dsp::ir_peak_phase_slope(ir, fs, reference_ms / 1000 * fs); };
        return sources_.cache.get("peak slope", compute, ir, fs, reference_ms);
    }

    double common_delay_slope() const {
        if (const engine::CurveSlot* sum = sources_.curves.find(CurveKind::Sum))
            return peak_slope(sum->ir, sources_.totals.max_delay_compensation);
        const auto& slots = sources_.curves.slots;
        const auto first = std::ranges::find_if(slots, [](const engine::CurveSlot& slot) { return !slot.ir.empty(); });
        if (first == slots.end())
            return 0;
        // Without a sum there is one curve, and its own driver's compensation is the one that it has lost.
        const project::Driver* driver = sources_.driver(std::size_t(first - slots.begin()));
        return peak_slope(first->ir, driver ? driver->delay_compensation_ms : 0);
    }

    void align_on_only_driver() {
        const std::span drivers = project_.drivers();
        const auto only = std::size_t(std::ranges::find_if(drivers, &project::Driver::enabled) - drivers.begin());
        if (std::ranges::count_if(drivers, &project::Driver::enabled) != 1 || !sources_.driver(only))
            return;
        const project::SharedCurve& phase = sources_.curves.slots[only].phase_pts;
        const gui::PlotRange& window = common_.window_hz;
        const auto remove_delay = [&] { return project::SharedCurve(without_delay(phase, common_.slope, window)); };
        common_.reference =
            sources_.cache.get("phase reference", remove_delay, phase, common_.slope, window.min, window.max);
        common_.band_hz = combined_band_;
        common_.offset_deg = offset(phase, common_);
    }

    /// Looks a result up by a curve and all of its treatment.
    template <class Compute>
    std::invoke_result_t<Compute> cached(std::string_view purpose, Compute compute, const project::SharedCurve& phase,
                                         const PhaseTreatment& how) const {
        const gui::PlotRange band = how.band_hz.value_or(gui::PlotRange{});
        return sources_.cache.get(purpose, compute, phase, how.window_hz.min, how.window_hz.max, how.unwrapped,
                                  how.time_centred, how.slope, how.offset_deg, how.reference, band.min, band.max);
    }

    double offset(const project::SharedCurve& phase, const PhaseTreatment& how) const {
        const auto compute = [&] {
            return whole_turn_offset(without_delay(phase, how.slope, how.window_hz), how.band_hz);
        };
        return cached("phase offset", compute, phase, how);
    }

    gui::PlotCurveRef treated(const project::SharedCurve& phase, const PhaseTreatment& how) const {
        const auto compute = [&] { return std::make_shared<const gui::PlotCurve>(phase_curve_points(phase, how)); };
        return cached("phase curve", compute, phase, how);
    }

    gui::PlotCurveRef as_prepared(const project::SharedCurve& prepared) const {
        const auto copy = [&] {
            std::vector<gui::PlotPoint> points;
            for (const auto& [log_freq, phase_deg] : prepared)
                points.push_back({log_freq, phase_deg});
            return std::make_shared<const gui::PlotCurve>(std::move(points));
        };
        return sources_.cache.get("prepared phase", copy, prepared);
    }

    const GraphSources& sources_;
    const project::Project& project_;
    std::optional<gui::PlotRange> combined_band_;
    PhaseTreatment common_; ///< What applies to a curve that has no rule of its own.
};

gui::PlotRange automatic_phase_range(const gui::PlotRange& phases) {
    if (!(phases.min <= phases.max))
        return {};
    const double half = std::max((0.5 + automatic_margin) * phases.span(), least_half_range_deg);
    return {phases.center() - half, phases.center() + half};
}

std::string phase_hover_label(const gui::PlotHover& hover) {
    if (hover.on_vertical)
        return user_format("{}\n{:.0} Hz", hover.name, frequency_at(hover.point));
    return user_format("{:.0} Hz\n{:.1}°", frequency_at(hover.point), hover.point.y);
}

} // namespace

Graph phase_plot_lines(const GraphSources& sources) {
    const char* state = sources.project.unwrap_phase ? tr("unwrapped", "déroulée") : tr("wrapped", "enroulée");
    Graph graph{
        .title = trf("Phase Response ({}) ({})", "Réponse en phase ({}) ({})", state, sources.curves.title),
        .y_axis = gui::value_axis("Phase [°]"),
        .readout = phase_hover_label,
    };
    const PhaseCurves curves(sources);
    for (std::size_t index = 0; index < sources.curves.slots.size(); ++index)
        if (const engine::CurveSlot& slot = sources.curves.slots[index]; sources.shows(slot) && !slot.phase_pts.empty())
            graph.add(curves.of_slot(index), sources.look(index));
    graph.automatic_y = automatic_phase_range(graph.bounds().y);
    if (const auto raw = raw_preview(sources))
        graph.add(curves.of_preview(*raw), raw->look);
    add_room_overlay(graph, sources);
    return graph;
}

} // namespace korvel::ui
