#include "engine/curve_set.h"

#include "base/language.h"
#include "engine/global_filters.h"

#include <algorithm>

namespace korvel::engine {
namespace {

using project::DisplayMode;

constexpr double metres_per_ms = 0.34;

std::string speaker_label(const project::Project& project, std::size_t index) {
    return project.speakers[index].file_name.value_or(
        sformat("{} {}", project.is_room_calibration() ? tr("Measurement", "Mesure") : tr("Driver", "HP"), index + 1));
}

DisplayResponse measurement_response(const project::OffAxisMeasurement* measurement) {
    if (!measurement)
        return {};
    return {measurement->filtered_ir,
            measurement->filtered_magnitude,
            measurement->display_group_delay,
            measurement->display_phase,
            {}};
}

/// Gathers the slots of one set.
class CurveSetBuilder {
public:
    CurveSetBuilder(const project::Project& project, const Totals& totals, const project::DisplayAngle& angle)
        : project_(project), totals_(totals), angle_(angle), global_fir_(global_fir_is_active(project, totals)),
          global_iir_(!active_global_filters(project).empty()) {}

    CurveSet fir_filters() && {
        // A driver that plays no FIR has none to draw: its curves are empty, as the centred impulse that stands in
        // for its taps plays no part.
        add_driver_filters([](const project::Driver& driver, std::size_t number) {
            return slot({driver.plays_fir() ? driver.tot_fir_ir : Samples(),
                         driver.tot_fir_curve,
                         driver.fir_gd_curve,
                         driver.fir_phase_curve,
                         {}},
                        trf("FIR Filter {} - delay ~{:.2} ms ({:.2} m)", "Filtre FIR {} - retard ~{:.2} ms ({:.2} m)",
                            number, driver.delay_ms, driver.delay_ms * metres_per_ms));
        });
        if (global_fir_)
            add(CurveKind::GlobalFilter,
                {totals_.global_fir_taps,
                 totals_.global_fir_resp_pts,
                 totals_.global_fir_gd_pts,
                 totals_.global_fir_phase_pts,
                 {}},
                trf("Global FIR - delay ~{:.2} ms ({:.2} m)", "FIR global - retard ~{:.2} ms ({:.2} m)",
                    totals_.global_fir_delay_ms, totals_.global_fir_delay_ms * metres_per_ms));
        // Of the drivers that play a FIR: the others add nothing to it.
        add_filter_sum(totals_.tot_fir_resp_pts,
                       count_enabled([](const project::Driver& driver) { return driver.plays_fir(); }), global_fir_);
        return {std::move(slots_), "FIR"};
    }

    CurveSet iir_filters() && {
        add_driver_filters([](const project::Driver& driver, std::size_t number) {
            return slot({driver.iir_ir, driver.iir_mag_curve, driver.iir_gd_curve, driver.iir_phase_curve, {}},
                        trf("IIR Filter {}", "Filtre IIR {}", number));
        });
        if (project_.global_iir.enabled)
            add_global_iir();
        add_filter_sum(totals_.tot_iir_resp_pts, enabled_drivers(), project_.global_iir.enabled);
        return {std::move(slots_), "IIR"};
    }

    CurveSet fir_iir_filters() && {
        add_driver_filters([](const project::Driver& driver, std::size_t number) {
            return slot({driver.filter_total_ir,
                         driver.filter_mag_curve,
                         driver.filter_gd_curve,
                         driver.filter_phase_curve,
                         {}},
                        trf("FIR+IIR Filter {}", "Filtre FIR+IIR {}", number));
        });
        if (global_fir_)
            add(CurveKind::GlobalFilter, totals_.global_filter,
                tr("Global FIR+IIR Filters", "Filtres FIR+IIR globaux"));
        else if (global_iir_)
            add_global_iir();
        add_filter_sum(totals_.tot_firiir_resp_pts, enabled_drivers(), global_fir_ || global_iir_);
        return {std::move(slots_), "FIR+IIR"};
    }

    CurveSet speakers(const DirectivityCurves& directivity) && {
        add_drivers([&](const project::Driver& driver, std::size_t number) {
            return slot(measurement_response(displayed(driver)), speaker_label(project_, number - 1));
        });
        const bool room = project_.is_room_calibration();
        const std::size_t shown = count_enabled([&](const project::Driver& driver) { return displayed(driver); });
        const std::size_t with_data = count_enabled([](const project::Driver& driver) {
            return !driver.measurements.empty() && !driver.measurements.front().filtered_ir.empty();
        });
        if (is_worth_a_sum(std::min(shown, with_data), global_fir_ || global_iir_))
            add(CurveKind::Sum, totals_.angle_spk.resp_pts.empty() ? totals_.tot_spk : totals_.angle_spk,
                room ? tr("Average", "Moyenne") : tr("Sum", "Somme"));
        if (!room && has_offaxis_measurements(project_))
            add_directivity(directivity);
        return {std::move(slots_), room ? tr("Measurements", "Mesures") : tr("Drivers", "HP")};
    }

private:
    static CurveSlot slot(DisplayResponse response, std::string label, CurveKind kind = CurveKind::Driver) {
        return {std::move(response), kind, std::move(label)};
    }

    /// The sum of a single curve only says something new after a global filter.
    static bool is_worth_a_sum(std::size_t curves, bool has_global_filter) {
        return curves >= (has_global_filter ? 1 : 2);
    }

    const project::OffAxisMeasurement* displayed(const project::Driver& driver) const {
        return driver.find_measurement(angle_.display_horizontal_angle, angle_.display_vertical_angle);
    }

    std::size_t count_enabled(auto counts) const {
        return static_cast<std::size_t>(std::ranges::count_if(
            project_.drivers(), [&](const project::Driver& driver) { return driver.enabled && counts(driver); }));
    }

    void add(CurveKind kind, DisplayResponse response, std::string label) {
        slots_.push_back(slot(std::move(response), std::move(label), kind));
    }

    void add_magnitude(CurveKind kind, const project::SharedCurve& magnitude, const char* label) {
        if (!magnitude.empty())
            add(kind, {{}, magnitude, {}, {}, {}}, label);
    }

    void add_drivers(auto slot_of) {
        for (const project::Driver& driver : project_.drivers())
            slots_.push_back(driver.enabled ? slot_of(driver, slots_.size() + 1) : CurveSlot());
    }

    void add_driver_filters(auto slot_of) {
        if (!project_.is_room_calibration())
            add_drivers(slot_of);
    }

    void add_global_iir() {
        add(CurveKind::GlobalFilter, totals_.global_iir, tr("Global IIR Filters", "Filtres IIR globaux"));
    }

    std::size_t enabled_drivers() const {
        return count_enabled([](const project::Driver&) { return true; });
    }

    /// The sum of the filters of `summed` drivers.
    void add_filter_sum(const project::SharedCurve& magnitude, std::size_t summed, bool has_global_filter) {
        if (!project_.is_room_calibration() && is_worth_a_sum(summed, has_global_filter))
            add_magnitude(CurveKind::Sum, magnitude, tr("Sum", "Somme"));
    }

    void add_directivity(const DirectivityCurves& curves) {
        using enum CurveKind;
        const struct {
            bool shown;
            CurveKind kind;
            const project::SharedCurve& points;
            Text label;
        } rows[] = {
            {project_.show_di, DirectivityIndex, curves.di_pts, {"DI", "DI"}},
            {project_.show_listening_window, ListeningWindow, curves.listening_window_pts, {"LW", "LW"}},
            {project_.show_predicted_in_room, PredictedInRoom, curves.predicted_in_room_pts, {"PIR", "PIR"}},
            {project_.show_early_reflections, EarlyReflections, curves.early_reflections_pts, {"ER", "ER"}},
            {project_.show_sound_power, SoundPower, curves.sound_power_pts, {"SP", "SP"}},
            {project_.show_pir_revised, PredictedInRoomRevised, curves.pir_revised_pts, {"PIR-R", "PIR-R"}},
            {project_.show_early_pir_revised,
             EarlyPredictedInRoomRevised,
             curves.early_pir_revised_pts,
             {"PIR-R early", "PIR-R précoce"}},
            {project_.show_sound_power_revised, SoundPowerRevised, curves.sound_power_revised_pts, {"SP-R", "SP-R"}},
            {project_.show_er_bounces, FloorBounce, curves.er_bounces_pts[0], {"ER floor", "ER sol"}},
            {project_.show_er_bounces, CeilingBounce, curves.er_bounces_pts[1], {"ER ceiling", "ER plafond"}},
            {project_.show_er_bounces, FrontWallBounce, curves.er_bounces_pts[2], {"ER front", "ER avant"}},
            {project_.show_er_bounces, SideWallBounce, curves.er_bounces_pts[3], {"ER side", "ER côtés"}},
            {project_.show_er_bounces, RearWallBounce, curves.er_bounces_pts[4], {"ER rear", "ER arrière"}},
            {project_.show_early_reflections_di, EarlyReflectionsDi, curves.early_reflections_di_pts, {"ERDI", "ERDI"}},
        };
        for (const auto& row : rows)
            if (row.shown)
                add_magnitude(row.kind, row.points, tr(row.label));
    }

    const project::Project& project_;
    const Totals& totals_;
    const project::DisplayAngle& angle_;
    const bool global_fir_;
    const bool global_iir_;
    std::vector<CurveSlot> slots_;
};

bool has_active_pass(std::span<const dsp::IIRFilter> filters) {
    return std::ranges::any_of(filters, [](const dsp::IIRFilter& filter) {
        return filter.enabled && dsp::is_pass(filter.filter_type) && filter.pass_type <= dsp::PassType::HighPass;
    });
}

} // namespace

const CurveSlot* CurveSet::find(CurveKind kind) const {
    const auto found = std::ranges::find(slots, kind, &CurveSlot::kind);
    return found == slots.end() ? nullptr : &*found;
}

CurveSet build_curve_set(const project::Project& project, const Totals& totals, const DirectivityCurves& directivity,
                         const project::DisplayAngle& angle, DisplayMode mode) {
    CurveSetBuilder builder(project, totals, angle);
    switch (mode) {
    case DisplayMode::FirFilters: return std::move(builder).fir_filters();
    case DisplayMode::IirFilters: return std::move(builder).iir_filters();
    case DisplayMode::FirIirFilters: return std::move(builder).fir_iir_filters();
    case DisplayMode::Speakers: break;
    }
    return std::move(builder).speakers(directivity);
}

bool has_active_filter_of_kind(const project::Project& project) {
    return (project.global_iir.enabled && has_active_pass(project.global_iir.filters)) ||
           std::ranges::any_of(project.drivers(), [](const project::Driver& driver) {
               return driver.enabled && has_active_pass(driver.selected_iir_filters());
           });
}

} // namespace korvel::engine
