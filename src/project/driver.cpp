#include "project/driver.h"

#include "base/log.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvel::project {
namespace {

constexpr double db_per_octave_per_order = 6.0;

double slope_db_per_octave(const Driver& driver, CrossoverSide side) {
    if (driver.has_crossover(side)) {
        const dsp::CrossoverSettings& fir = driver.crossover(side);
        return fir.type_index == dsp::CrossoverType::Brickwall ? 0.0 : db_per_octave_per_order * fir.order;
    }
    if (iir_crossover(driver, side))
        return 0.0;
    const dsp::IIRFilter* pass = target_crossover(driver, side);
    return pass ? db_per_octave_per_order * pass->order : 0.0;
}

} // namespace

const Samples& initial_total_fir() {
    static const Samples impulse = [] {
        std::vector<double> taps(INIT_TAPS, 0.0);
        taps[INIT_TAPS / 2 - 1] = 1.0;
        return Samples(std::move(taps));
    }();
    return impulse;
}

const dsp::CrossoverSettings& DriverSettings::crossover(CrossoverSide side) const {
    if (side == CrossoverSide::Lp)
        return lp;
    return hp;
}

dsp::CrossoverSettings& DriverSettings::crossover(CrossoverSide side) {
    if (side == CrossoverSide::Lp)
        return lp;
    return hp;
}

const OffAxisMeasurement* Driver::find_measurement(std::int32_t horizontal, std::int32_t vertical) const {
    const auto found = std::ranges::find_if(
        measurements, [&](const OffAxisMeasurement& measurement) { return measurement.is_at(horizontal, vertical); });
    return found == measurements.end() ? nullptr : &*found;
}

OffAxisMeasurement* Driver::find_measurement(std::int32_t horizontal, std::int32_t vertical) {
    return const_cast<OffAxisMeasurement*>(std::as_const(*this).find_measurement(horizontal, vertical));
}

OffAxisMeasurement& Driver::measurement_at_or_insert(std::int32_t horizontal, std::int32_t vertical) {
    if (OffAxisMeasurement* existing = find_measurement(horizontal, vertical))
        return *existing;
    OffAxisMeasurement added;
    added.horizontal_angle = horizontal;
    added.vertical_angle = vertical;
    const auto place = added.is_on_axis() ? measurements.begin() : measurements.end();
    return *measurements.insert(place, std::move(added));
}

bool Driver::select_measurement(std::int32_t horizontal, std::int32_t vertical) {
    const OffAxisMeasurement* found = find_measurement(horizontal, vertical);
    if (!found) {
        log::warn("[Driver {}] Measurement not found @ ({}°H, {}°V)", id, horizontal, vertical);
        return false;
    }
    selected_measurement = static_cast<std::size_t>(found - measurements.data());
    log::debug("[Driver {}] Set measurement idx={} @ ({}°H, {}°V)", id, selected_measurement, horizontal, vertical);
    return true;
}

const OffAxisMeasurement* Driver::selected() const {
    return selected_measurement < measurements.size() ? &measurements[selected_measurement] : nullptr;
}

static bool iir_stage_is_on(const DriverSettings& driver) {
    // The switch of the manual filters is the switch of the whole IIR stage.
    return driver.iir_filters.enabled && (!driver.uses_auto_eq() || driver.auto_eq.enabled);
}

std::span<const dsp::IIRFilter> active_iir_filters(const DriverSettings& driver) {
    return iir_stage_is_on(driver) ? driver.selected_iir_filters() : std::span<const dsp::IIRFilter>();
}

std::span<const dsp::SecondOrderSection> Driver::active_iir_sections() const {
    if (!iir_stage_is_on(*this))
        return {};
    return uses_auto_eq() ? auto_eq_sos : iir_filters_sos;
}

bool Driver::has_active_fir() const {
    const bool magnitude = cor.mag_enabled && !fir_corr_ir.empty();
    const bool phase = cor.phase_enabled && !fir_phase_corr_ir.empty();
    return (has_lp_filter && !fir_lp_ir.empty()) || (has_hp_filter && !fir_hp_ir.empty()) ||
           (has_corr_filter && (magnitude || phase));
}

std::optional<dsp::HarmonicWindow> effective_harmonic_window(const Driver& driver) {
    return driver.harmonic_window.manual ? std::optional(driver.harmonic_window) : std::nullopt;
}

bool harmonics_current(const Driver& driver, const OffAxisMeasurement& measurement, std::size_t spectrum_points) {
    return !measurement.harmonic_spectra.empty() &&
           measurement.thd_harmonic_window == effective_harmonic_window(driver) &&
           measurement.thd_computed_fs == driver.init_fs && measurement.thd_spectrum_points == spectrum_points;
}

bool distortion_current(const Driver& driver, const OffAxisMeasurement& measurement, std::size_t spectrum_points) {
    return harmonics_current(driver, measurement, spectrum_points) && !measurement.thd_raw.empty() &&
           measurement.thd_data_revision == driver.data_revision();
}

Change stale_results(const Driver& driver) {
    return Change::stale_driver(driver.uid);
}

Change stale_results(std::span<const Driver> drivers) {
    Change change;
    for (const Driver& driver : drivers)
        change |= stale_results(driver);
    return change;
}

Driver new_driver(std::size_t position) {
    static constexpr std::array band_edges_hz{1.0, 80.0, 600.0, 3000.0, 21000.0};
    const std::size_t band = std::min(position, band_edges_hz.size() - 2);
    Driver driver;
    driver.id = static_cast<std::uint32_t>(position);
    driver.hp.freq = band_edges_hz[band];
    driver.lp.freq = band_edges_hz[band + 1];
    return driver;
}

Driver without_results(const Driver& driver) {
    Driver copy;
    copy.settings() = driver.settings();
    copy.carry_revision(driver);
    copy.measurements.resize(driver.measurements.size());
    for (std::size_t i = 0; i < copy.measurements.size(); ++i) {
        copy.measurements[i].input() = driver.measurements[i].input();
        copy.measurements[i].distortion() = driver.measurements[i].distortion();
    }
    return copy;
}

bool eq_driver_record(const Driver& a, const Driver& b) {
    return a.settings() == b.settings() &&
           std::ranges::equal(a.measurements, b.measurements, std::equal_to<MeasuredInput>{});
}

bool eq_driver_records(std::span<const Driver> a, std::span<const Driver> b) {
    return std::ranges::equal(a, b, eq_driver_record);
}

const dsp::IIRFilter* innermost_pass(std::span<const dsp::IIRFilter> filters, CrossoverSide side) {
    const bool low = side == CrossoverSide::Lp;
    const dsp::PassType wanted = low ? dsp::PassType::LowPass : dsp::PassType::HighPass;
    const dsp::IIRFilter* best = nullptr;
    for (const dsp::IIRFilter& filter : filters) {
        if (!filter.enabled || !dsp::is_pass(filter.filter_type) || filter.pass_type != wanted)
            continue;
        if (!best || (low ? filter.freq < best->freq : filter.freq > best->freq))
            best = &filter;
    }
    return best;
}

const dsp::IIRFilter* iir_crossover(const Driver& driver, CrossoverSide side) {
    return driver.active_iir_sections().empty() ? nullptr : innermost_pass(driver.selected_iir_filters(), side);
}

const dsp::IIRFilter* target_crossover(const Driver& driver, CrossoverSide side) {
    if (!driver.has_corr_filter || !driver.cor.mag_enabled)
        return nullptr;
    return innermost_pass(driver.cor.target_curve_config.filters, side);
}

CrossoverSlopes crossover_slopes_db_per_octave(const Driver& driver) {
    return {slope_db_per_octave(driver, CrossoverSide::Lp), slope_db_per_octave(driver, CrossoverSide::Hp)};
}

} // namespace korvel::project
