#include "agent/curves/responses.h"

#include "agent/curves/measured_angles.h"
#include "agent/tools/driver_lookup.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/units.h"
#include "engine/engine.h"
#include "engine/global_filters.h"
#include "engine/response/curve_chain.h"
#include "project/settings/settings.h"

namespace korvel::agent {
namespace {

std::string_view total_subject(const project::Project& project) {
    if (!project.is_room_calibration())
        return "Total (all drivers summed)";
    if (project.room_average == project::RoomAverage::Aligned)
        return "Average of the measurements (aligned, averaged with their phase)";
    return project.room_shared_phase
               ? "Average of the measurements (power average, minimum phase plus the phase the positions share)"
               : "Average of the measurements (power average, minimum phase)";
}

std::string_view iir_tab_name(std::size_t iir_filter_tab) {
    return iir_filter_tab == project::auto_eq_tab ? "Auto EQ" : "manual";
}

/// The impulse that the graphs draw of IIR filters is cut short, which would falsify their phase in the bass.
Samples iir_impulse(const project::Project& project, Quantity quantity, const Samples& drawn, dsp::CascadeView sections,
                    std::span<const dsp::IIRFilter> filters) {
    if (quantity != Quantity::Phase && quantity != Quantity::GroupDelay)
        return drawn;
    return engine::fir_then_sections_ir(dsp::Signal{1.0}, sections, filters, project.sample_rate());
}

Result<Response> measured_response(const project::Project& project, const CurveRequest& request, DriverStage stage) {
    const std::size_t index = request.driver.value();
    const auto found = find_measurement_at_angle(project, index, request.angle);
    if (!found)
        return fail(found.error());
    const project::OffAxisMeasurement& measurement = **found;
    const project::Driver& driver = project.speakers[index];
    Response response{
        .label = sformat("{}, {}, ", driver_label(project, index), angle_phrase(engine::angles_of(measurement))),
        .impulse = measurement.filtered_ir,
        .magnitude = measurement.filtered_magnitude,
        .smoothing_oct = engine::smoothing_octaves(project.smooth_idx),
        .level = level_note(driver, measurement)};
    if (stage == DriverStage::Filtered) {
        response.label += "with its filters, gain and delay";
        return response;
    }
    dsp::Signal impulse = measurement.rebuilt_ir.to_vector();
    dsp::scale(impulse, dsp::db_to_amplitude(driver.gain));
    response.label += "as measured (windowed, calibrated) with its gain, before its filters";
    response.impulse = std::move(impulse);
    response.magnitude = measurement.raw_magnitude;
    return response;
}

} // namespace

Result<Response> select_response(const CurveToolsSlice& slice, const CurveRequest& request, TotalStage stage) {
    const project::Project& project = slice.project;
    const engine::Totals& totals = slice.engine.totals();
    const bool filtered = stage == TotalStage::Filtered;
    const engine::AnglePair angles = request.angle.value_or(engine::AnglePair{});
    Response response{
        .label = sformat("{}, {}, {}", total_subject(project), angle_phrase(angles),
                         filtered ? "with all the filters" : "with the drivers' filters, before the global filters"),
        .impulse = filtered ? totals.tot_spk.ir : totals.tot_spk_raw_ir,
        .magnitude = filtered ? totals.tot_spk.resp_pts : totals.sum_resp_pts,
        .smoothing_oct = engine::smoothing_octaves(project.smooth_idx),
        .level = total_level_note(project)};
    if (!is_off_axis(angles))
        return response;

    if (const Status measured = ensure_measured_at_angle(project, angles); !measured)
        return fail(measured.error());
    dsp::Signal sum = engine::sum_drivers_at_angle(project.drivers(), angles, project.sample_rate());
    if (filtered)
        sum = engine::apply_filter_chain(sum, engine::copy_global_filters_for_worker(project, totals));
    response.impulse = std::move(sum);
    response.magnitude = {};
    return response;
}

Result<Response> select_response(const CurveToolsSlice& slice, const CurveRequest& request, DriverStage stage) {
    const project::Driver& driver = slice.project.speakers.at(request.driver.value());
    const std::string label = driver_label(slice.project, *request.driver);
    switch (stage) {
    case DriverStage::Filtered:
    case DriverStage::Measured: return measured_response(slice.project, request, stage);
    case DriverStage::Filters:
        return Response{label + ": its filters alone (FIR and IIR)", driver.filter_total_ir, driver.filter_mag_curve};
    case DriverStage::Fir:
        if (!driver.plays_fir())
            return fail("{} has no FIR filter on: it plays its IIR filters, gain, polarity and delay alone.", label);
        return Response{label + ": its FIR filters alone (crossover and correction)", driver.tot_fir_ir,
                        driver.tot_fir_curve};
    case DriverStage::Iir: break;
    }
    const dsp::CascadeView sections = driver.active_iir_sections();
    if (sections.empty())
        return fail("{} has no IIR filter on.", label);
    return Response{
        sformat("{}: its IIR filters alone ({})", label, iir_tab_name(driver.iir_filter_tab)),
        iir_impulse(slice.project, request.quantity, driver.iir_ir, sections, driver.selected_iir_filters()),
        driver.iir_mag_curve};
}

Result<Response> select_response(const CurveToolsSlice& slice, const CurveRequest& request, GlobalStage stage) {
    const project::Project& project = slice.project;
    const engine::Totals& totals = slice.engine.totals();
    const dsp::CascadeView sections = engine::active_global_sections(project);
    const bool fir_on = engine::global_fir_is_active(project, totals);
    const std::string_view tab = iir_tab_name(project.iir_filter_tab);
    const std::string fir_label = "Global FIR correction";

    if (stage == GlobalStage::Fir) {
        if (!fir_on)
            return fail("The global FIR correction is off.");
        return Response{fir_label, totals.global_fir_taps, {}};
    }
    if (stage == GlobalStage::Both && fir_on)
        return Response{sections.empty() ? fir_label : sformat("Global filters: FIR correction and IIR ({})", tab),
                        totals.global_filter.ir, totals.global_filter.resp_pts};
    if (sections.empty())
        return fail(stage == GlobalStage::Both ? "No global filter is on." : "No global IIR filter is on.");
    return Response{
        sformat("Global IIR filters ({})", tab),
        iir_impulse(project, request.quantity, totals.global_iir.ir, sections, engine::active_global_filters(project)),
        totals.global_iir.resp_pts};
}

} // namespace korvel::agent
