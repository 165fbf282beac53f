#include "agent/measurements/measurement_words.h"

#include "agent/descriptions/project_description.h"
#include "app/measurements/ir_session.h"
#include "app/measurements/sweep_rules.h"
#include "app/state/window_state.h"
#include "base/overloaded.h"
#include "base/unicode.h"
#include "project/limits.h"

#include <set>

namespace korvel::agent {
namespace {

using app::MeasurementAxis;

void list_angles(std::vector<std::string>& parts, MeasurementAxis plane, const std::multiset<std::int32_t>& angles) {
    std::vector<std::string> texts;
    for (const std::int32_t angle : angles)
        texts.push_back(sformat("{}°", angle));
    if (!texts.empty())
        parts.push_back(sformat("{} {}", plane_word(plane), join(texts, ", ")));
}

/// Where and how a response is clipped, as a refusal words it.
std::string clipped_where(const app::ClippedResponse& clipped) {
    if (clipped.samples == 1 && clipped.at_full_scale())
        return sformat("a sample at full scale, under where its sides lead, at {:.1} ms", clipped.at_ms);
    if (clipped.samples == 1)
        return sformat("a sample at its peak, under where its sides lead, {:.1} dB re full scale, at {:.1} ms",
                       clipped.level_db, clipped.at_ms);
    if (clipped.places > 1 && clipped.longest_run > 1)
        return sformat("{} samples at its peak, in {} places, up to {} in a row, {:.1} dB re full scale, from {:.1} ms",
                       clipped.samples, clipped.places, clipped.longest_run, clipped.level_db, clipped.at_ms);
    if (clipped.places > 1)
        return sformat("{} samples apart at its peak, {:.1} dB re full scale, from {:.1} ms", clipped.samples,
                       clipped.level_db, clipped.at_ms);
    if (clipped.at_full_scale())
        return sformat("{} samples in a row at full scale from {:.1} ms", clipped.samples, clipped.at_ms);
    return sformat("{} samples in a row flat at its peak, {:.1} dB re full scale, from {:.1} ms", clipped.samples,
                   clipped.level_db, clipped.at_ms);
}

} // namespace

std::optional<MeasurementAxis> read_plane(ParamReader& read, std::string_view key) {
    if (!read.given(key))
        return std::nullopt;
    const std::string word = to_lower(read.text(key).value_or(""));
    for (const MeasurementAxis plane : {MeasurementAxis::Horizontal, MeasurementAxis::Vertical}) {
        if (word == plane_word(plane) || word == plane_word(plane).substr(0, 1))
            return plane;
    }
    return read.refuse(not_a_plane(key));
}

Failure not_a_plane(std::string_view key) {
    return fail(R"({}: "horizontal" or "vertical".)", key);
}

std::string import_refusal_text(const app::ImportRefusal& refusal) {
    return std::visit(
        Overloaded{
            [](const app::OtherSampleRate& rates) {
                return sformat("at {} Hz while the driver's other measurements are at {} Hz: a driver's measurements "
                               "share one sample rate",
                               rates.import_rate, rates.driver_rate);
            },
            [](const app::UnsupportedSampleRate& unsupported) {
                return sformat("at {} Hz, outside the {} to {} Hz that Korvel imports", unsupported.rate,
                               project::min_measurement_rate_hz, project::max_measurement_rate_hz);
            },
            [](const app::InvalidSamples&) {
                return sformat("invalid samples (NaN, infinite or beyond ±{:.0})", project::max_sample_magnitude);
            },
            [](const app::SilentResponse&) { return std::string("silent: every sample is zero"); },
            [](const app::SilentFirstChannel& silent) {
                return sformat("its first channel of {}, the one read, is silent (every sample is zero) while "
                               "another is not: save the response as the first (left) channel, or as a mono file",
                               silent.channels);
            },
            [](const app::HeldSamples& held) {
                if (held.clipped && held.held_or_clipped)
                    return sformat("every sample repeated {} times, as a rate raised without interpolation (a "
                                   "zero-order hold) leaves it, or clipped on every crest ({}), as a tone of {} "
                                   "samples a period held at its peak leaves it: no sample tells which; import it at "
                                   "its own rate, or {}",
                                   held.repeats, clipped_where(*held.clipped), 2 * held.repeats,
                                   app::less_level_advice(*held.clipped).en);
                if (held.clipped)
                    return sformat("every sample repeated {} times, as a rate raised without interpolation (a "
                                   "zero-order hold) leaves it, and clipped: {}; {}, and import it at its own rate, "
                                   "or resample it with a low-pass",
                                   held.repeats, clipped_where(*held.clipped),
                                   app::less_level_advice(*held.clipped).en);
                return sformat("every sample repeated {} times, as a rate raised without interpolation (a "
                               "zero-order hold) leaves it: import it at its own rate, or resample it with a low-pass",
                               held.repeats);
            },
            [](const app::ClippedResponse& clipped) {
                return sformat("clipped: {}; {}", clipped_where(clipped), app::less_level_advice(clipped).en);
            },
            [](const app::TooShortResponse& shorter) {
                return sformat("{:.2} ms long ({} samples), less than one period of the lowest frequency read of it, "
                               "{:.0} Hz: it needs at least {:.1} ms ({} samples)",
                               shorter.length_ms, shorter.samples, shorter.lowest_read_hz,
                               1000.0 / shorter.lowest_read_hz, shorter.least_samples);
            },
            [](const app::TooLongResponse& longer) {
                return sformat("{:.1} s long ({} samples), while a room position keeps at most {:.0} s ({} samples): "
                               "cut it to the room's decay first",
                               longer.length_s, longer.samples, app::longest_room_response_s, longer.most_samples);
            },
            [](const app::LatePeak& late) {
                return sformat(
                    "main peak at {:.1} ms (more than 200 ms of delay): export it with less delay before the peak",
                    late.peak_ms);
            }},
        refusal);
}

std::string angle_label(engine::AnglePair angles) {
    if (angles.vertical != 0)
        return sformat("{}° vertical", angles.vertical);
    return angles.horizontal != 0 ? sformat("{}° horizontal", angles.horizontal) : "on axis";
}

std::optional<double> end_played_instead_hz(const project::SweepParameters& sweep, std::uint32_t sample_rate) {
    if (!(sweep.end_freq > 0.0))
        return std::nullopt;
    const double played_hz = app::played_sweep_end_hz(sweep, sample_rate);
    if (sformat("{:.0}", played_hz) == sformat("{:.0}", sweep.end_freq))
        return std::nullopt;
    return played_hz;
}

std::string played_end_note(const project::SweepParameters& sweep, std::uint32_t sample_rate) {
    const std::optional<double> played_hz = end_played_instead_hz(sweep, sample_rate);
    return played_hz ? sformat(" (plays {:.0} Hz)", *played_hz) : std::string();
}

std::string measurement_summary(const project::Driver& driver) {
    std::multiset<std::int32_t> horizontal;
    std::multiset<std::int32_t> vertical;
    for (const project::MeasuredInput& measurement : driver.measurements) {
        if (measurement.raw_spk_ir.empty() || measurement.is_on_axis())
            continue;
        if (measurement.vertical_angle != 0)
            vertical.insert(measurement.vertical_angle);
        else
            horizontal.insert(measurement.horizontal_angle);
    }
    std::vector<std::string> parts;
    if (app::has_on_axis(driver))
        parts.emplace_back("on axis");
    list_angles(parts, MeasurementAxis::Horizontal, horizontal);
    list_angles(parts, MeasurementAxis::Vertical, vertical);
    if (parts.empty())
        return "no measurement";
    return sformat("{} measurement(s) at {} Hz: {}", measurement_count(driver), driver.init_fs, join(parts, "; "));
}

bool ir_window_is_busy(const app::WindowState& windows, const app::IrSessions& sessions, std::size_t driver_index) {
    return windows.speaker_ir_windows.at(driver_index).is_open && sessions[driver_index].busy();
}

} // namespace korvel::agent
