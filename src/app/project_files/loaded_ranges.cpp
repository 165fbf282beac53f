#include "app/project_files/loaded_ranges.h"

#include "app/analysis_ranges.h"
#include "app/calibration/spl_panel.h"
#include "app/distortion_ir.h"
#include "app/drivers/driver_fields.h"
#include "app/filters/auto_eq_fields.h"
#include "app/filters/auto_eq_rules.h"
#include "app/filters/correction_fields.h"
#include "app/filters/crossover_fields.h"
#include "app/filters/crossover_rules.h"
#include "app/filters/fir_fields.h"
#include "app/filters/iir_filter_fields.h"
#include "app/filters/subject.h"
#include "app/geometry/geometry_limits.h"
#include "app/measurements/driver_calibrations.h"
#include "app/measurements/measurement_list.h"
#include "app/measurements/sweep_rules.h"
#include "app/room_geometry.h"
#include "app/settings/settings_table.h"
#include "app/splice/far_field_level.h"
#include "app/splice/splice_edits.h"
#include "app/splice/splice_ranges.h"
#include "base/format.h"
#include "base/language.h"
#include "base/log.h"
#include "base/unicode.h"
#include "dsp/signal/mic_calibration_text.h"
#include "engine/analysis/spectrogram_tables.h"
#include "project/field_names.h"
#include "project/file/tolerant_loader.h"
#include "project/limits.h"

#include <cmath>

namespace korvel::app {
namespace {

/// The Auto EQ's numbers that are the two ends of one range, by their keys.
struct AutoEqEnds {
    std::string_view low;
    std::string_view high;
    const OrderedEnds& ends;
    double dsp::AutoEqParams::*low_member;
    double dsp::AutoEqParams::*high_member;
};

constexpr AutoEqEnds auto_eq_end_pairs[] = {
    {"q_min", "q_max", auto_eq_q_ends, &dsp::AutoEqParams::q_min, &dsp::AutoEqParams::q_max},
    {"freq_min_hz", "freq_max_hz", auto_eq_frequency_ends, &dsp::AutoEqParams::freq_min, &dsp::AutoEqParams::freq_max},
    {"loss_min_hz", "loss_max_hz", auto_eq_frequency_ends, &dsp::AutoEqParams::loss_min_f,
     &dsp::AutoEqParams::loss_max_f},
};

constexpr CorrectionBand correction_bands[] = {CorrectionBand::Magnitude, CorrectionBand::Phase};

/// The angle that a turntable reports for a measurement, in either of its conventions, lies within a turn each way.
constexpr ValueRange turntable_angle_range_deg{-360.0, 360.0};

/// A file written by either front end opens as it was: a value is held only to what neither could have set.
ValueRange either_front_end(ValueRange window, ValueRange tool) {
    return {std::min(window.min, tool.min), std::max(window.max, tool.max)};
}

/// A count reads as one (32, not 32.0), unless it is too large for its digits to mean anything.
std::string number_text(double value, bool whole) {
    constexpr double largest_count_written_out = 1e16;
    return whole && std::abs(value) < largest_count_written_out ? sformat("{}", value) : sformat("{:?}", value);
}

/// Whether two numbers are the same, NaN being the same as NaN.
bool same_number(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

class RangeHolder {
public:
    RangeHolder(project::Project& project, std::vector<project::Repair>& repairs)
        : project_(project), repairs_(repairs) {}

    /// Applies the nearest value of the range by `apply` when `value` lies outside it. A `whole` number is a count.
    template <class Apply>
    void hold(const Phrase& owner, std::string_view key, double value, bool whole, ValueRange range, Apply apply) {
        if (range.contains(value))
            return;
        const double held = std::isnan(value) ? range.min : range.clamp(value);
        // A project being loaded: its installation asks for the whole recompute, so what one value changed is moot.
        static_cast<void>(apply(held));
        note(owner, key, value, held, whole);
    }

    /// Logs and tells that the file's `stored` value of `key` is `used` in its place.
    void note(const Phrase& owner, std::string_view key, double stored, double used, bool whole) {
        log::warn("[repair_read_project] {}: {}={} is out of range, using {}", owner.en, key,
                  number_text(stored, whole), number_text(used, whole));
        project::note_held(repairs_, owner, key, stored, used);
    }

    /// A driver's measurement as the loader names it, by its angles ("Woofer, the measurement at 30° horizontal, 0°
    /// vertical"): the owner of its values, which are then named by their own keys.
    Phrase measurement_name(std::size_t driver, std::size_t measurement) const {
        return in_both_languages([&] {
            const project::NamedPlace named =
                project::named_key_path(sformat("speakers[{}].measurements[{}]", driver, measurement), project_);
            return sformat("{}, {}", named.where, named.what.name);
        });
    }

    void drivers() {
        for (std::size_t index = 0; index < project_.speakers.size(); ++index) {
            const Phrase owner = project::driver_owner(project_, index);
            for (const DriverNumber& row : driver_numbers()) {
                hold(owner, row.key, row.value(project_.speakers[index]), false,
                     either_front_end(row.window_range(project_), row.tool_range(project_)),
                     [&](double held) { return row.apply(project_, index, held); });
            }
            // The level offset that the measurement window and the assistant keep within their range.
            project::Driver& driver = project_.speakers[index];
            hold(owner, "level_offset_db", driver.level_offset_db, false, level_offset_range_db,
                 [&](double held) { driver.level_offset_db = held; });
            // The causality that the report gives for the driver, a fraction as a crossover's is.
            hold(owner, "causality", driver.causality, false, causality_range,
                 [&](double held) { driver.causality = held; });
            sweep(owner, driver.sweep_params);
            calibrations(owner, driver);
            if (driver.spl_calibration)
                spl_calibration(owner, "spl_calibration", *driver.spl_calibration);
            if (driver.nearfield_splice)
                splice(owner, *driver.nearfield_splice);
            ir_window(owner, driver);
            harmonic_window(owner, "harmonic_window", driver.harmonic_window);
            for (std::size_t m = 0; m < driver.measurements.size(); ++m) {
                project::OffAxisMeasurement& measurement = driver.measurements[m];
                const Phrase named = measurement_name(index, m);
                if (std::optional<dsp::HarmonicWindow>& gate = measurement.thd_harmonic_window)
                    harmonic_window(named, "thd_harmonic_window", *gate);
                sweep_record(named, measurement, static_cast<double>(driver.init_fs));
                if (std::optional<double>& angle = measurement.measured_angle_deg)
                    hold(named, "measured_angle_deg", *angle, false, turntable_angle_range_deg,
                         [&](double held) { *angle = held; });
            }
            for (const project::CrossoverSide side : {project::CrossoverSide::Lp, project::CrossoverSide::Hp})
                crossover(owner, {index, side});
            chain(owner, FilterSubject{index});
        }
        chain(project::global_filters_owner, FilterSubject::global());
    }

    /// The sweep that measures the driver, as the measurement window and the assistant keep it. Its end frequency
    /// depends on the rate of the interface that plays it, which the file does not hold: it is held to what any
    /// interface could play, as the default of the settings is.
    void sweep(const Phrase& owner, project::SweepParameters& sweep, std::string_view prefix = "sweep_params") {
        using Sweep = project::SweepParameters;
        for (const auto& [key, range, member] :
             {std::tuple{"duration_seconds", sweep_duration_range_s, &Sweep::duration_seconds},
              std::tuple{"level_db", sweep_level_range_db, &Sweep::level_db},
              std::tuple{"start_freq", sweep_start_range_hz, &Sweep::start_freq},
              std::tuple{"end_freq", stored_sweep_end_range_hz, &Sweep::end_freq}})
            hold(owner, sformat("{}.{}", prefix, key), sweep.*member, false, range,
                 [&](double held) { sweep.*member = held; });
        hold(owner, sformat("{}.averages", prefix), sweep.averages, true, sweep_averages_range,
             [&](double held) { sweep.averages = static_cast<std::uint32_t>(held); });
    }

    /// The microphone's sensitivity, as its file may give it, and the loopback measurement of the sound card: the rate
    /// that an import accepts, and the sweep that the measurement window could play at it.
    void calibrations(const Phrase& owner, project::Driver& driver) {
        if (project::MicCalibration* mic = driver.mic_calibration_full ? &*driver.mic_calibration_full : nullptr)
            hold(owner, "mic_calibration_full.sens_factor_db", mic->sens_factor_db, false,
                 {-dsp::max_sens_factor_db, dsp::max_sens_factor_db}, [&](double held) { mic->sens_factor_db = held; });
        project::SoundcardCalibration* card =
            driver.soundcard_calibration_full ? &*driver.soundcard_calibration_full : nullptr;
        if (!card)
            return;
        hold(owner, "soundcard_calibration_full.sample_rate", card->sample_rate, true,
             {static_cast<double>(project::min_measurement_rate_hz),
              static_cast<double>(project::max_measurement_rate_hz)},
             [&](double held) { card->sample_rate = held; });
        hold(owner, "soundcard_calibration_full.sweep_start_freq", card->sweep_start_freq, false, sweep_start_range_hz,
             [&](double held) { card->sweep_start_freq = held; });
        // 0 where the sweep is not known. The correction keeps below half the rate itself, so the end is held to what
        // any rate could play: a damaged rate costs the end nothing.
        hold(owner, "soundcard_calibration_full.sweep_end_freq", card->sweep_end_freq, false,
             {0.0, project::max_measurement_rate_hz / 2.0}, [&](double held) { card->sweep_end_freq = held; });
    }

    /// An SPL calibration as the calibration panel makes it: the reference that the calibrator or the meter gives, the
    /// reading, and the full-scale level that their difference is.
    void spl_calibration(const Phrase& owner, std::string_view key, project::SplCalibration& spl) {
        using Spl = project::SplCalibration;
        const ValueRange reference = spl.method == project::SplCalibrationMethod::Calibrator ? calibrator_level_range_db
                                                                                             : meter_reading_range_db;
        const ValueRange full_scale{
            std::min(calibrator_level_range_db.min, meter_reading_range_db.min) - spl_reading_range_dbfs.max,
            std::max(calibrator_level_range_db.max, meter_reading_range_db.max) - spl_reading_range_dbfs.min};
        for (const auto& [name, range, member] :
             {std::tuple{"full_scale_spl_db", full_scale, &Spl::full_scale_spl_db},
              std::tuple{"reference_spl_db", reference, &Spl::reference_spl_db},
              std::tuple{"reference_freq_hz", calibrator_freq_range_hz, &Spl::reference_freq_hz},
              std::tuple{"measured_level_dbfs", spl_reading_range_dbfs, &Spl::measured_level_dbfs},
              std::tuple{"input_gain_compensation_db", setting("input_gain_compensation_db").range,
                         &Spl::input_gain_compensation_db}})
            hold(owner, sformat("{}.{}", key, name), spl.*member, false, range,
                 [&](double held) { spl.*member = held; });
    }

    /// The near-field splice's recipe, as the wizard and the assistant set it: each element's capture, the sweep and
    /// the SPL calibration of the near-field input, the far-field microphone, and the bands and windows of the splice,
    /// each pair in order.
    void splice(const Phrase& owner, project::SpliceProject& splice) {
        namespace limits = geometry_limits;
        const auto key = [](std::string_view name) { return sformat("nearfield_splice.{}", name); };
        for (std::size_t i = 0; i < splice.elements.size(); ++i) {
            project::NearFieldElement& element = splice.elements[i];
            const auto element_key = [&](std::string_view name) {
                return sformat("nearfield_splice.elements[{}].{}", i + 1, name);
            };
            std::vector<GeometryNumber> numbers{
                {element_key("mic_distance_mm"), element_mic_distance_range_mm, &element.mic_distance_mm},
                {element_key("apex_depth_mm"), element_apex_depth_range_mm, &element.apex_depth_mm},
                {element_key("sd_cm2"), limits::radiator_sd_cm2, &element.sd_cm2},
                {element_key("level_gain_db"), element_level_gain_range_db, &element.level_gain_db},
                {element_key("manual_sync_offset_ms"), splice_time_offset_range_ms, &element.manual_sync_offset_ms},
            };
            if (element.sweep_level_db)
                numbers.push_back({element_key("sweep_level_db"), sweep_level_range_db, &*element.sweep_level_db});
            if (element.position)
                append(numbers, position_numbers(*element.position));
            append(numbers, opening_numbers(element.opening));
            for (GeometryNumber& number : numbers)
                if (!number.key.starts_with("nearfield_splice."))
                    number.key = element_key(number.key);
            hold_all(owner, numbers);
            element_window(owner, element_key("window_start_ms"), element_key("window_stop_ms"), element);
        }
        sweep(owner, splice.sweep_params, "nearfield_splice.sweep_params");
        if (splice.spl_calibration)
            spl_calibration(owner, "nearfield_splice.spl_calibration", *splice.spl_calibration);
        if (splice.geometry) {
            std::vector<GeometryNumber> numbers = shape_numbers(*splice.geometry);
            for (GeometryNumber& number : numbers)
                number.key = key(sformat("geometry.{}", number.key));
            hold_all(owner, numbers);
        }
        if (splice.baffle_edge) {
            std::vector<GeometryNumber> numbers = edge_numbers(*splice.baffle_edge);
            for (GeometryNumber& number : numbers)
                number.key = key(number.key);
            hold_all(owner, numbers);
        }
        if (project::FarFieldReference* far = splice.far_field_ref ? &*splice.far_field_ref : nullptr)
            hold_all(owner,
                     {{key("far_field_ref.mic_distance_mm"), limits::mic_distance_mm, &far->mic_distance_mm},
                      {key("far_field_ref.on_axis_offset_u_mm"), limits::face_position_mm, &far->on_axis_offset_u_mm},
                      {key("far_field_ref.on_axis_offset_v_mm"), limits::face_position_mm, &far->on_axis_offset_v_mm}});
        if (splice.far_field_boundary_mm)
            hold_all(owner,
                     {{key("far_field_boundary_mm"), far_field_boundary_range_mm, &*splice.far_field_boundary_mm}});
        hold_all(owner,
                 {{key("predicted_level_gain_db"), predicted_level_gain_db_range, &splice.predicted_level_gain_db},
                  {key("nearfield_time_offset_ms"), splice_time_offset_range_ms, &splice.nearfield_time_offset_ms}});
        const auto far_start = key("far_field_window_start_ms"), far_stop = key("far_field_window_stop_ms");
        // A window never set still stops at 0: the wizard's far-field step sets it when it is shown.
        if (splice.far_field_window_stop_ms == 0.0)
            hold_all(owner, {{far_start, splice_window_range_ms, &splice.far_field_window_start_ms}});
        else
            ends(owner, far_start, far_stop, splice.far_field_window_start_ms, splice.far_field_window_stop_ms,
                 time_window_ends(splice_window_range_ms), {0.0, default_far_field_window_ms});
        constexpr project::SpliceProject usual;
        ends(owner, key("level_match_low_hz"), key("level_match_high_hz"), splice.level_match_low_hz,
             splice.level_match_high_hz, level_match_ends, {usual.level_match_low_hz, usual.level_match_high_hz});
        ends(owner, key("transition_start_hz"), key("transition_stop_hz"), splice.transition_start_hz,
             splice.transition_stop_hz, transition_ends, {usual.transition_start_hz, usual.transition_stop_hz});
    }

    /// The window of an element's capture, which the wizard keeps within the capture and the assistant within the
    /// splice's windows. An element not yet captured has no window to order.
    void element_window(const Phrase& owner, std::string_view start_key, std::string_view stop_key,
                        project::NearFieldElement& element) {
        if (element.raw_ir.empty()) {
            hold_all(owner, {{std::string(start_key), splice_window_range_ms, &element.window_start_ms},
                             {std::string(stop_key), splice_window_range_ms, &element.window_stop_ms}});
            return;
        }
        ends(owner, start_key, stop_key, element.window_start_ms, element.window_stop_ms,
             time_window_ends(splice_window_range_ms), {0.0, element_capture_length_ms(element)});
    }

    /// The sweep that a measurement was captured with, as the measurement window could play it; 0 where it was
    /// imported. A sweep recorded at `fs` ends at half of it at most.
    void sweep_record(const Phrase& owner, project::OffAxisMeasurement& measurement, double fs) {
        using Record = project::MeasuredInput;
        for (const auto& [key, range, member] :
             {std::tuple{"ess_start_freq_hz", ValueRange{0.0, sweep_start_range_hz.max}, &Record::ess_start_freq_hz},
              std::tuple{"ess_end_freq_hz", ValueRange{0.0, fs / 2.0}, &Record::ess_end_freq_hz},
              std::tuple{"ess_duration_seconds", ValueRange{0.0, sweep_duration_range_s.max},
                         &Record::ess_duration_seconds},
              std::tuple{"sweep_level_db", ValueRange{sweep_level_range_db.min, 0.0}, &Record::sweep_level_db}})
            hold(owner, key, measurement.*member, false, range, [&](double held) { measurement.*member = held; });
    }

    /// The edges of the time window, which the IR window and the assistant keep within the response. A measurement
    /// stored since may be longer than the first, and the window then reaches its end: the longest one bounds it.
    void ir_window(const Phrase& owner, project::Driver& driver) {
        if (!has_ir(driver))
            return;
        const OrderedEnds edges = held_ir_window_ends(driver);
        const double longest_ms = edges.high_bounds.max;
        // A window that is off gates nothing, and one never set still stops at 0, where no edit leaves it: their edges
        // wait, unordered, for the window to be turned on or set.
        const bool never_set = driver.window_stop_ms == 0.0;
        if (driver.ir_window_enabled && !never_set) {
            ends(owner, "window_start_ms", "window_stop_ms", driver.window_start_ms, driver.window_stop_ms, edges,
                 {0.0, longest_ms});
            return;
        }
        for (const auto& [key, edge] : {std::pair{"window_start_ms", &driver.window_start_ms},
                                        std::pair{"window_stop_ms", &driver.window_stop_ms}})
            hold(owner, key, *edge, false, {0.0, longest_ms}, [&](double held) { *edge = held; });
    }

    /// The manual gate of the distortion analysis, the driver's or the one that a measurement's harmonics were cut
    /// with, within what the distortion window and the assistant set.
    void harmonic_window(const Phrase& owner, std::string_view key, dsp::HarmonicWindow& gate) {
        constexpr dsp::HarmonicWindow usual;
        ends(owner, sformat("{}.start_ms", key), sformat("{}.stop_ms", key), gate.start_ms, gate.stop_ms,
             harmonic_window_ends, {usual.start_ms, usual.stop_ms});
    }

    void crossover(const Phrase& owner, project::CrossoverSlot slot) {
        for (const CrossoverNumber& row : crossover_numbers()) {
            const double value = row.value(project_.speakers[slot.driver].crossover(slot.side));
            hold(owner, sformat("{}.{}", slot.side == project::CrossoverSide::Lp ? "lp" : "hp", row.key), value,
                 row.whole, either_front_end(row.window_range(project_, slot), row.tool_range(project_, slot)),
                 [&](double held) { return row.apply(project_, slot, held); });
        }
    }

    void firs(std::span<const FirNumber> rows, const Phrase& owner) {
        for (const FirNumber& row : rows) {
            hold(owner, row.key, row.value(project_), row.whole,
                 either_front_end(row.window_range(project_), row.tool_range(project_)),
                 [&](double held) { return row.apply(project_, held); });
        }
    }

    /// The correction, the IIR lists, the Auto EQ and the target curves' filters of a driver or of the whole system.
    void chain(const Phrase& owner, FilterSubject subject) {
        const FilterChain chain = filter_chain(project_, subject);
        correction(owner, chain.cor);
        chain_filters(owner, "iir", chain.manual.filters, biquad_limit(project_, subject));
        chain_filters(owner, "auto_eq.filters", chain.auto_eq.filters, biquad_limit(project_, subject));
        auto_eq(owner, chain.auto_eq, biquad_limit(project_, subject));
        target_filters(owner, "cor.target", chain.cor.target_curve_config.filters);
        target_filters(owner, "cor.phase_target", chain.cor.phase_target_config.filters);
        target_filters(owner, "auto_eq.target", chain.auto_eq.params.target_curve_config.filters);
        if (!subject.driver)
            target_filters(owner, "phase_target", project_.phase_target.filters);
    }

    void correction(const Phrase& owner, dsp::COR& cor) {
        const double nyquist_hz = project_.sample_rate() / 2.0;
        const auto is_edge = [](const CorrectionNumber& row) {
            return std::ranges::any_of(correction_bands, [&](CorrectionBand band) {
                return &row == &band_edges(band).start || &row == &band_edges(band).end;
            });
        };
        for (const CorrectionNumber& row : correction_numbers()) {
            if (!is_edge(row))
                hold(owner, sformat("cor.{}", row.key), row.value(cor), false,
                     either_front_end(row.window_range(cor, nyquist_hz), row.tool_range),
                     [&](double held) { row.apply(cor, held); });
        }
        const dsp::COR usual;
        for (const CorrectionBand band : correction_bands) {
            const auto [start, end] = band_edges(band);
            const std::string start_key = sformat("cor.{}", start.key), end_key = sformat("cor.{}", end.key);
            const OrderedEnds rule = stored_band_ends(band, nyquist_hz);
            double low = start.value(cor), high = end.value(cor);
            // A band of any width is one that both front ends keep; only an empty one is opened.
            if (low < high) {
                hold(owner, start_key, low, false, rule.low_reach(), [&](double held) { low = held; });
                hold(owner, end_key, high, false, rule.high_reach(), [&](double held) { high = held; });
            } else {
                ends(owner, start_key, end_key, low, high, rule, {start.value(usual), end.value(usual)});
            }
            start.apply(cor, low);
            end.apply(cor, high);
        }
    }

    /// The filters of a chain, whose widths both front ends compare in the Cookbook's terms here.
    void chain_filters(const Phrase& owner, std::string_view list, std::vector<dsp::IIRFilter>& filters,
                       BiquadBudget limit) {
        for (std::size_t i = 0; i < filters.size(); ++i) {
            const IirWindowLimits limits{.remaining = biquads_left_for(filters[i], biquads_used(filters), limit)};
            for (const IirNumber& row : iir_numbers())
                filter_number(owner, list, i, filters[i], row,
                              either_front_end(row.window_range(filters[i], limits), row.tool_range(project_)));
        }
    }

    void target_filters(const Phrase& owner, std::string_view list, std::vector<dsp::IIRFilter>& filters) {
        for (std::size_t i = 0; i < filters.size(); ++i) {
            for (const IirNumber& row : iir_numbers())
                filter_number(owner, list, i, filters[i], row,
                              either_front_end(row.window_range(filters[i], IirWindowLimits{}),
                                               row.target_range(filters[i], project_)));
        }
    }

    void filter_number(const Phrase& owner, std::string_view list, std::size_t index, dsp::IIRFilter& filter,
                       const IirNumber& row, ValueRange range) {
        constexpr dsp::QConvention convention = dsp::QConvention::Cookbook;
        hold(owner, sformat("{}[{}].{}", list, index + 1, row.key), row.value(filter, convention), row.whole, range,
             [&](double held) { row.apply(filter, held, convention); });
    }

    void auto_eq(const Phrase& owner, dsp::AutoEqFilters& eq, BiquadBudget limit) {
        const std::size_t cap = max_filters_cap(eq.filters, limit);
        const auto is_end = [](std::string_view key) {
            return std::ranges::any_of(auto_eq_end_pairs,
                                       [&](const AutoEqEnds& pair) { return key == pair.low || key == pair.high; });
        };
        for (const AutoEqNumber& row : auto_eq_numbers()) {
            if (is_end(row.key))
                continue;
            const ValueRange tool = row.tool_range(cap);
            const ValueRange range = row.window_range ? either_front_end(row.window_range(cap), tool) : tool;
            hold(owner, sformat("auto_eq.{}", row.key), row.value(eq.params), row.whole, range,
                 [&](double held) { row.apply(eq.params, held); });
        }
        const dsp::AutoEqParams usual;
        for (const AutoEqEnds& pair : auto_eq_end_pairs)
            ends(owner, sformat("auto_eq.{}", pair.low), sformat("auto_eq.{}", pair.high), eq.params.*pair.low_member,
                 eq.params.*pair.high_member, pair.ends, {usual.*pair.low_member, usual.*pair.high_member});
    }

    /// The delay of a FIR's largest tap, which the FIR chain and the global correction write and the curves' names and
    /// the plots' time axes read. The recompute of the open derives it anew, from taps that may since have changed in
    /// number or rate: only what no FIR of the program could hold is held.
    void fir_delays() {
        const double longest_fir_ms =
            static_cast<double>(project::max_taps - 1) / project::sample_rates.front() * 1000.0;
        const ValueRange range{0.0, longest_fir_ms};
        for (std::size_t index = 0; index < project_.speakers.size(); ++index) {
            project::Driver& driver = project_.speakers[index];
            hold(project::driver_owner(project_, index), "fir_delay_ms", driver.delay_ms, false, range,
                 [&](double held) { driver.delay_ms = held; });
        }
        hold(project::project_owner, "global_fir_delay_ms", project_.global_fir_delay_ms, false, range,
             [&](double held) { project_.global_fir_delay_ms = held; });
    }

    /// The spectrogram's and the directivity window's settings that the file keeps, within what those windows set.
    void analysis() {
        if (project::SpectrogramSettings* spectrogram = project_.spectrogram ? &*project_.spectrogram : nullptr) {
            const auto key = [](std::string_view name) { return sformat("spectrogram.{}", name); };
            constexpr project::SpectrogramSettings usual;
            ends(key("freq_min_hz"), key("freq_max_hz"), spectrogram->freq_min_hz, spectrogram->freq_max_hz,
                 analysis_frequency_ends, {usual.freq_min_hz, usual.freq_max_hz});
            ends(key("display_min_db"), key("display_max_db"), spectrogram->display_min_db, spectrogram->display_max_db,
                 analysis_level_ends, {usual.display_min_db, usual.display_max_db});
            number(key("csd_rise_ms"), spectrogram->csd_rise_ms, csd_rise_range_ms);
            // A crop that follows the result is found anew by it; one typed by hand is kept in order.
            for (const auto& [name, automatic, start, end] :
                 {std::tuple{"cqt", spectrogram->crop_cqt_auto, &spectrogram->crop_cqt_start_ms,
                             &spectrogram->crop_cqt_end_ms},
                  std::tuple{"stft", spectrogram->crop_stft_auto, &spectrogram->crop_stft_start_ms,
                             &spectrogram->crop_stft_end_ms},
                  std::tuple{"csd", spectrogram->crop_csd_auto, &spectrogram->crop_csd_start_ms,
                             &spectrogram->crop_csd_end_ms}}) {
                const std::string start_key = key(sformat("crop_{}_start_ms", name));
                const std::string end_key = key(sformat("crop_{}_end_ms", name));
                if (automatic) {
                    number(start_key, *start, spectrogram_crop_range_ms);
                    number(end_key, *end, spectrogram_crop_range_ms);
                } else {
                    ends(start_key, end_key, *start, *end, time_window_ends(spectrogram_crop_range_ms),
                         {usual.crop_cqt_start_ms, usual.crop_cqt_end_ms});
                }
            }
            for (const auto& [name, value, range] :
                 {std::tuple{"burst_max_periods", &spectrogram->burst_max_periods, burst_periods_range},
                  std::tuple{"burst_pts_per_period", &spectrogram->burst_pts_per_period, burst_points_per_period_range},
                  std::tuple{"burst_freq_ppo", &spectrogram->burst_freq_ppo, burst_points_per_octave_range},
                  std::tuple{"wf_slices", &spectrogram->wf_slices, waterfall_slices_range}})
                count(key(name), *value, range);
            // The entries of the window's lists.
            const auto last = [](std::size_t size) { return ValueRange{0.0, static_cast<double>(size - 1)}; };
            for (const auto& [name, value, range] :
                 {std::tuple{"cqt_preset_idx", &spectrogram->cqt_preset_idx, last(engine::cqt_q_factors.size())},
                  std::tuple{"stft_preset_idx", &spectrogram->stft_preset_idx, last(engine::stft_lengths.size())},
                  std::tuple{"burst_bw_idx", &spectrogram->burst_bw_idx,
                             last(engine::burst_bandwidth_divisions.size())},
                  std::tuple{"spec_smooth_idx", &spectrogram->spec_smooth_idx, last(project::max_smooth_idx + 1)}})
                count(key(name), *value, range);
        }
        if (project::DirectivitySonogramSettings* sonogram =
                project_.directivity_sonogram ? &*project_.directivity_sonogram : nullptr) {
            const auto key = [](std::string_view name) { return sformat("directivity_sonogram.{}", name); };
            constexpr project::DirectivitySonogramSettings usual;
            using Sonogram = project::DirectivitySonogramSettings;
            for (const auto& [low, high, low_member, high_member, rule] :
                 {std::tuple{"sonogram_display_min_db", "sonogram_display_max_db", &Sonogram::sonogram_display_min_db,
                             &Sonogram::sonogram_display_max_db, analysis_level_ends},
                  std::tuple{"freq_min_hz", "freq_max_hz", &Sonogram::freq_min_hz, &Sonogram::freq_max_hz,
                             analysis_frequency_ends},
                  std::tuple{"overlay_h_freq_min_hz", "overlay_h_freq_max_hz", &Sonogram::overlay_h_freq_min_hz,
                             &Sonogram::overlay_h_freq_max_hz, analysis_frequency_ends},
                  std::tuple{"overlay_v_freq_min_hz", "overlay_v_freq_max_hz", &Sonogram::overlay_v_freq_min_hz,
                             &Sonogram::overlay_v_freq_max_hz, analysis_frequency_ends}})
                ends(key(low), key(high), sonogram->*low_member, sonogram->*high_member, rule,
                     {usual.*low_member, usual.*high_member});
            for (const auto& [low, high, low_member, high_member] :
                 {std::tuple{"overlay_h_min_angle", "overlay_h_max_angle", &Sonogram::overlay_h_min_angle,
                             &Sonogram::overlay_h_max_angle},
                  std::tuple{"overlay_v_min_angle", "overlay_v_max_angle", &Sonogram::overlay_v_min_angle,
                             &Sonogram::overlay_v_max_angle}})
                ends(key(low), key(high), sonogram->*low_member, sonogram->*high_member, overlay_angle_ends,
                     {usual.*low_member, usual.*high_member});
            number(key("sonogram_angle_limit_deg"), sonogram->sonogram_angle_limit_deg, sonogram_angle_limit_range_deg);
        }
    }

    /// The numbers of each enclosure, of the system's geometry and of each driver's radiators, which the enclosure
    /// editor and the assistant keep within the ranges of `geometry_limits`.
    void geometry() {
        project::SpeakerGeometry& geometry = project_.speaker_geometry;
        for (std::size_t index = 0; index < geometry.enclosures.size(); ++index) {
            project::Enclosure& enclosure = geometry.enclosures[index];
            const Phrase owner =
                trim(enclosure.name).empty()
                    ? phrase("enclosure {}", "enceinte {}", index + 1)
                    : phrase("enclosure \u00AB{}\u00BB", "enceinte \u00AB\u00A0{}\u00A0\u00BB", enclosure.name);
            hold_all(owner, enclosure_numbers(enclosure));
        }
        // None, or 0 as the assistant gives it, keeps each enclosure's own distance.
        if (geometry.calculation_distance_mm && *geometry.calculation_distance_mm != 0.0)
            hold_all(project::project_owner,
                     {{"speaker_geometry.calculation_distance_mm", geometry_limits::calculation_distance_mm,
                       &*geometry.calculation_distance_mm}});
        // The room's dimensions and the loudspeaker's distances to its surfaces, as the room-analysis window and the
        // assistant take them.
        for (const auto& [key, lengths] :
             {std::pair{"room_geometry.dimensions_m", &project_.room_geometry.dimensions_m},
              std::pair{"room_geometry.surfaces_m", &project_.room_geometry.surfaces_m}})
            if (*lengths)
                for (std::size_t i = 0; i < (*lengths)->size(); ++i)
                    number(sformat("{}[{}]", key, i + 1), (**lengths)[i], room_length_range_m);
        for (std::size_t index = 0; index < project_.speakers.size(); ++index) {
            std::vector<project::Radiator>& radiators = project_.speakers[index].radiators;
            for (std::size_t i = 0; i < radiators.size(); ++i)
                hold_all(phrase("{}, radiator {}", "{}, élément {}", project::driver_owner(project_, index), i + 1),
                         radiator_numbers(radiators[i]));
        }
    }

private:
    void number(std::string_view key, double& value, ValueRange range) {
        hold(project::project_owner, key, value, false, range, [&](double held) { value = held; });
    }

    template <class Count>
    void count(std::string_view key, Count& value, ValueRange range) {
        hold(project::project_owner, key, static_cast<double>(value), true, range,
             [&](double held) { value = static_cast<Count>(held); });
    }

    /// The two ends of a range, held by the pair's rule: each end within its reach, then, of a pair out of order, one
    /// end pushed aside as an edit of the other would push it. The end that was out of its reach is the damaged one and
    /// gives way; else the one farther from its default, as the other is likelier the one that was set. A `whole` pair
    /// counts.
    template <class Value>
    void ends(const Phrase& owner, std::string_view low_key, std::string_view high_key, Value& low_end, Value& high_end,
              const OrderedEnds& pair, std::pair<double, double> defaults) {
        constexpr bool whole = std::is_integral_v<Value>;
        double low = static_cast<double>(low_end), high = static_cast<double>(high_end);
        const double low_read = low, high_read = high;
        const auto held = [&](std::string_view key, double& value, ValueRange range) {
            hold(owner, key, value, whole, range, [&](double to) { value = to; });
        };
        held(low_key, low, pair.low_reach());
        held(high_key, high, pair.high_reach());
        if (!pair.hold(low, high)) {
            const bool low_was_held = !same_number(low, low_read), high_was_held = !same_number(high, high_read);
            const bool low_gives_way = low_was_held != high_was_held
                                           ? low_was_held
                                           : std::abs(low - defaults.first) > std::abs(high - defaults.second);
            const double low_before = low, high_before = high;
            if (low_gives_way)
                pair.set_high(low, high, high);
            else
                pair.set_low(low, high, low);
            for (const auto& [key, before, after, read] :
                 {std::tuple{low_key, low_before, low, low_read}, std::tuple{high_key, high_before, high, high_read}})
                if (after != before)
                    note(owner, key, read, after, whole);
        }
        low_end = static_cast<Value>(low);
        high_end = static_cast<Value>(high);
    }

    /// The same, for the project's own settings.
    template <class Value>
    void ends(std::string_view low_key, std::string_view high_key, Value& low, Value& high, const OrderedEnds& pair,
              std::pair<double, double> defaults) {
        ends(project::project_owner, low_key, high_key, low, high, pair, defaults);
    }

    /// A number of the geometry, where it lies in the project and the range that both front ends hold it to.
    struct GeometryNumber {
        std::string key;
        ValueRange range;
        double* value;
    };

    void hold_all(const Phrase& owner, const std::vector<GeometryNumber>& numbers) {
        for (const GeometryNumber& number : numbers)
            hold(owner, number.key, *number.value, false, number.range, [&](double held) { *number.value = held; });
    }

    /// Appends the numbers of `more` to `numbers`.
    static void append(std::vector<GeometryNumber>& numbers, std::vector<GeometryNumber> more) {
        std::ranges::move(more, std::back_inserter(numbers));
    }

    static std::vector<GeometryNumber> enclosure_numbers(project::Enclosure& enclosure) {
        namespace limits = geometry_limits;
        std::vector<GeometryNumber> numbers = shape_numbers(enclosure.shape);
        append(numbers, edge_numbers(enclosure.baffle_edge));
        numbers.push_back({"reference_u_mm", limits::face_position_mm, &enclosure.reference_u_mm});
        numbers.push_back({"reference_v_mm", limits::face_position_mm, &enclosure.reference_v_mm});
        for (auto [plane, pose] :
             {std::pair{"horizontal", &enclosure.horizontal}, std::pair{"vertical", &enclosure.vertical}}) {
            numbers.push_back({sformat("{}.axis_depth_mm", plane), limits::axis_offset_mm, &pose->axis_depth_mm});
            numbers.push_back({sformat("{}.axis_lateral_mm", plane), limits::axis_offset_mm, &pose->axis_lateral_mm});
            numbers.push_back({sformat("{}.mic_distance_mm", plane), limits::mic_distance_mm, &pose->mic_distance_mm});
        }
        for (std::size_t axis = 0; axis < enclosure.placement.offset_mm.size(); ++axis)
            numbers.push_back({sformat("placement.offset_mm[{}]", axis + 1), limits::placement_offset_mm,
                               &enclosure.placement.offset_mm[axis]});
        numbers.push_back({"placement.yaw_deg", limits::placement_yaw_deg, &enclosure.placement.yaw_deg});
        if (enclosure.floor_mm)
            numbers.push_back({"floor_mm", limits::floor_mm, &*enclosure.floor_mm});
        return numbers;
    }

    static std::vector<GeometryNumber> shape_numbers(project::EnclosureGeometry& shape) {
        namespace limits = geometry_limits;
        std::vector<GeometryNumber> numbers;
        if (auto* sphere = std::get_if<project::Sphere>(&shape))
            numbers.push_back({"radius_mm", limits::sphere_radius_mm, &sphere->radius_mm});
        if (auto* box = std::get_if<project::Parallelepiped>(&shape)) {
            numbers.push_back({"width_mm", limits::box_side_mm, &box->width_mm});
            numbers.push_back({"height_mm", limits::box_side_mm, &box->height_mm});
            numbers.push_back({"depth_mm", limits::box_side_mm, &box->depth_mm});
            if (box->rhomboid_angle_deg)
                numbers.push_back({"rhomboid_angle_deg", limits::box_angle_deg, &*box->rhomboid_angle_deg});
            if (box->baffle_tilt_deg)
                numbers.push_back({"baffle_tilt_deg", limits::box_angle_deg, &*box->baffle_tilt_deg});
        }
        return numbers;
    }

    static std::vector<GeometryNumber> edge_numbers(project::BaffleEdgeTreatment& edge) {
        namespace limits = geometry_limits;
        std::vector<GeometryNumber> numbers;
        if (auto* round = std::get_if<project::RoundEdge>(&edge))
            numbers.push_back({"baffle_edge.radius_mm", limits::round_edge_radius_mm, &round->radius_mm});
        if (auto* chamfer = std::get_if<project::ChamferEdge>(&edge)) {
            numbers.push_back({"baffle_edge.depth_mm", limits::chamfer_depth_mm, &chamfer->depth_mm});
            numbers.push_back({"baffle_edge.angle_deg", limits::chamfer_angle_deg, &chamfer->angle_deg});
        }
        return numbers;
    }

    static std::vector<GeometryNumber> position_numbers(project::ElementPosition& position) {
        namespace limits = geometry_limits;
        std::vector<GeometryNumber> numbers;
        if (auto* face = std::get_if<project::OnFace>(&position)) {
            numbers.push_back({"position.u_mm", limits::face_position_mm, &face->u_mm});
            numbers.push_back({"position.v_mm", limits::face_position_mm, &face->v_mm});
        }
        if (auto* sphere = std::get_if<project::OnSphere>(&position)) {
            numbers.push_back({"position.theta_deg", limits::sphere_theta_deg, &sphere->theta_deg});
            numbers.push_back({"position.phi_deg", limits::sphere_phi_deg, &sphere->phi_deg});
        }
        return numbers;
    }

    static std::vector<GeometryNumber> opening_numbers(project::Opening& opening) {
        namespace limits = geometry_limits;
        std::vector<GeometryNumber> numbers;
        if (auto* slot = std::get_if<project::RectangleOpening>(&opening)) {
            numbers.push_back({"opening.width_mm", limits::slot_side_mm, &slot->width_mm});
            numbers.push_back({"opening.height_mm", limits::slot_side_mm, &slot->height_mm});
        }
        return numbers;
    }

    static std::vector<GeometryNumber> radiator_numbers(project::Radiator& radiator) {
        std::vector<GeometryNumber> numbers{{"sd_cm2", geometry_limits::radiator_sd_cm2, &radiator.sd_cm2}};
        append(numbers, position_numbers(radiator.position));
        append(numbers, opening_numbers(radiator.opening));
        return numbers;
    }

    project::Project& project_;
    std::vector<project::Repair>& repairs_;
};

} // namespace

void hold_to_edit_ranges(project::Project& project, std::vector<project::Repair>& repairs) {
    // Holding a value of the file is no edit of the user's: it changes that value alone, and the automatic alignment
    // and level that an edit of a delay or a gain turns off stay as the file has them.
    const bool auto_align = project.auto_align_delays, auto_level = project.auto_level;
    RangeHolder holder(project, repairs);
    holder.firs(project_fir_numbers(), project::project_owner);
    holder.firs(global_fir_numbers(), project::global_correction_owner);
    holder.drivers();
    holder.fir_delays();
    holder.geometry();
    holder.analysis();
    project.auto_align_delays = auto_align;
    project.auto_level = auto_level;
}

} // namespace korvel::app
