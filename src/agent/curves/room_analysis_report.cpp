#include "agent/curves/room_analysis_report.h"

#include "acoustics/room/decay.h"
#include "acoustics/room/modal_filters.h"
#include "acoustics/room/reflections.h"
#include "acoustics/room/room_analysis_cache.h"
#include "acoustics/room/room_findings.h"
#include "acoustics/room/room_texts.h"
#include "base/format.h"
#include "base/language.h"
#include "base/unicode.h"
#include "dsp/signal/interpolation.h"
#include "engine/engine.h"

#include <array>
#include <cmath>

namespace korvel::agent {
namespace {

using acoustics::band_label;
using acoustics::DecayMetric;
using acoustics::RoomAnalysis;

constexpr std::array spread_rows_hz{20.0,   25.0,   31.5,   40.0,    50.0,    63.0,    80.0,   100.0,
                                    125.0,  160.0,  200.0,  250.0,   315.0,   400.0,   500.0,  630.0,
                                    800.0,  1000.0, 1250.0, 1600.0,  2000.0,  2500.0,  3150.0, 4000.0,
                                    5000.0, 6300.0, 8000.0, 10000.0, 12500.0, 16000.0, 20000.0};

/// The low-frequency detail is read every 1/12 octave, its own resolution, over the modes plot's span.
constexpr double detail_rows_from_hz = 20.0;
constexpr double detail_rows_to_hz = 300.0;
constexpr double detail_rows_per_octave = 12.0;

/// A Markdown table's header row and the row under it.
template <std::size_t N>
std::string table_header(const std::array<Text, N>& texts, bool with_positions) {
    std::string header = "|", rule = "|";
    for (const Text& text : texts) {
        sformat_to(header, " {} |", text.en);
        rule += "---|";
    }
    if (with_positions) {
        sformat_to(header, " {} |", acoustics::positions_header.en);
        rule += "---|";
    }
    return sformat("{}\n{}\n", header, rule);
}

std::string_view metric_name(DecayMetric metric) {
    switch (metric) {
    case DecayMetric::Edt: return "EDT";
    case DecayMetric::T20: return "T20";
    case DecayMetric::T30: break;
    }
    return "T30";
}

/// "a (EDT), b (T20) or c (T30)": one figure of each decay time, each followed by `unit` after the last.
std::string per_metric(const auto& figure, std::string_view unit) {
    std::vector<std::string> parts;
    for (const DecayMetric metric : acoustics::decay_metrics)
        parts.push_back(
            sformat("{}{} ({})", figure(metric), metric == DecayMetric::T30 ? unit : "", metric_name(metric)));
    return sformat("{}, {} or {}", parts[0], parts[1], parts[2]);
}

/// Between double quotes, with quotes, backslashes and what cannot be printed escaped.
std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const char32_t code = take_code_point(text);
        switch (code) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\t': out += "\\t"; break;
        case U'\r': out += "\\r"; break;
        case U'\n': out += "\\n"; break;
        case U'\0': out += "\\0"; break;
        default:
            if (is_control(code))
                out += sformat("\\u{{{:x}}}", static_cast<std::uint32_t>(code));
            else
                append_code_point(out, code);
        }
    }
    return out + '"';
}

void decay_section(std::string& out, const RoomAnalysis& analysis) {
    const std::size_t n = analysis.positions.size();
    const std::string label = n >= 2 ? std::string(acoustics::mean_of_positions.en)
                                     : sformat("Times of {} (a single position)", analysis.positions.front().name);
    std::vector<std::string> stretches;
    for (const DecayMetric metric : acoustics::decay_metrics) {
        const acoustics::FitRange range = acoustics::fit_range(metric);
        stretches.push_back(sformat("{} from {} to {} dB", metric_name(metric), range.from_db, range.to_db));
    }
    const std::string fit_stretches = join(stretches, ", ");
    sformat_to(
        out,
        "# Room analysis\nReverberation times (ISO 3382) from the raw impulse responses of {} position(s), "
        "octave bands: the time a line fitted to the decay curve takes to fall 60 dB ({}), the measurement's noise "
        "taken out (Lundeby) and the tail beyond it added back, or, for a response cut before its noise, the energy the "
        "cut took off added back from its late decay (ISO 3382-1's compensation). A time needs the band {} over the "
        "noise, {}; a response that ends in its decay, with no noise after it, needs its decay curve to fall past the end "
        "of each fit by {} dB before it ends (to {}), and a time only where twice or half the energy added back "
        "moves it by less than 5 %, C50, C80, D50 or Ts only where three times or half of it moves each by less than "
        "0.5 dB (0.012, 5 %), each alone. One position's T20 scatters by about "
        "0.88·T·√(1.19/(B·T)) (B the band's width): 7 % at 500 Hz, 20 % at 63 Hz, 40 % at 16 Hz for 0.5 s. "
        "ISO 3382-1 reads 63 Hz to 8 kHz; 16 and 31.5 Hz are a small room's few modes, or under its lowest "
        "mode the subwoofer's own decay.\n\n## {}\n{}",
        n, fit_stretches, per_metric(acoustics::needed_range_db, " dB"), acoustics::decay_scatter_rule.en,
        acoustics::cut_range_db,
        per_metric([](DecayMetric metric) { return acoustics::fit_range(metric).to_db - acoustics::cut_range_db; },
                   " dB"),
        label, table_header(acoustics::decay_table_header, false));
    for (const acoustics::BandSummary& band : analysis.bands) {
        sformat_to(out, "| {} |", band_label(band.centre_hz));
        for (const DecayMetric metric : acoustics::decay_metrics) {
            const std::optional<acoustics::MeanDecay>& mean = band.metric(metric);
            const char* const mark = mean && mean->lengthened ? "*" : "";
            if (!mean)
                out += " - |";
            else if (mean->count == n)
                sformat_to(out, " {:.2}{} |", mean->time_s, mark);
            else
                sformat_to(out, " {:.2}{} ({} of {}) |", mean->time_s, mark, mean->count, n);
        }
        out += '\n';
    }
    if (const std::optional<Phrase> note = acoustics::lengthened_mean_note(analysis))
        sformat_to(out, "{}\n", note->en);
    if (const std::optional<Phrase> note = acoustics::rounding_noise_note(analysis))
        sformat_to(out, "{}\n", note->en);
    if (const std::optional<Phrase> note = acoustics::decay_mean_note(analysis, "-"))
        sformat_to(out, "{}\n", note->en);
}

void position_section(std::string& out, const RoomAnalysis& analysis, DecayMetric metric) {
    sformat_to(out, "\n## {} of each position\n| Position |", metric_name(metric));
    for (const acoustics::BandSummary& band : analysis.bands)
        sformat_to(out, " {} |", band_label(band.centre_hz));
    out += "\n|---|";
    for (std::size_t i = 0; i < analysis.bands.size(); ++i)
        out += "---|";
    out += '\n';
    std::vector<std::string> notes;
    for (const acoustics::PositionAnalysis& position : analysis.positions) {
        sformat_to(out, "| {} |", position.name);
        for (const acoustics::BandSummary& band : analysis.bands) {
            const acoustics::BandResult* result = position.band(band.centre_hz);
            if (!result) {
                out += " - |";
                continue;
            }
            const acoustics::DecayTime& time = result->metric(metric);
            switch (time.status) {
            case acoustics::DecayStatus::Valid: sformat_to(out, " {:.2} |", time.time_s); break;
            case acoustics::DecayStatus::Lengthened:
                sformat_to(out, " {:.2}* |", time.time_s);
                notes.push_back(sformat("{} at {}: {}", position.name, band_label(band.centre_hz),
                                        acoustics::decay_time_reason(*result, metric).en));
                break;
            case acoustics::DecayStatus::TooLittleRange:
            case acoustics::DecayStatus::ResponseEnds:
            case acoustics::DecayStatus::MeetsNoise:
            case acoustics::DecayStatus::CutTooSoon:
            case acoustics::DecayStatus::LateSlopeUnknown:
            case acoustics::DecayStatus::OutsideBand:
            case acoustics::DecayStatus::NothingFollows:
            case acoustics::DecayStatus::EmptyBand:
                sformat_to(out, " - ({}) |", acoustics::decay_time_reason(*result, metric).en);
                break;
            }
        }
        out += '\n';
    }
    if (!notes.empty())
        sformat_to(out, "\n*: {}\n", join(notes, "; "));
}

void reflections_section(std::string& out, const RoomAnalysis& analysis) {
    if (analysis.positions.size() == 1)
        out +=
            "\n## Reflections (read in the position's response)\nA reflection is a copy of the direct sound found at "
            "its delay, with its level relative to the direct sound (negative: it comes back inverted); a flutter "
            "echo, evenly spaced copies. "
            "With a single position, a reflection from near the loudspeaker cannot be told from one near the "
            "microphone. A reflection that lives only in the bass (the wall behind a loudspeaker) is not read.\n";
    else
        out += "\n## Reflections of the positions (read in each response)\nA reflection is a copy of the direct "
               "sound found at its delay, with its level relative to the direct sound (negative: it comes back "
               "inverted), here the mean over the positions that hold it, with how many they are; a flutter echo, "
               "evenly spaced copies. A reflection that lives only in the bass (the wall behind a loudspeaker) is not "
               "read.\n";
    if (!analysis.cepstrum) {
        sformat_to(out, "{}\n", acoustics::responses_too_short_for_reflections.en);
        return;
    }
    if (analysis.reflection_reading != acoustics::ReflectionReading::Read) {
        sformat_to(out, "{}\n", acoustics::reflection_reading_text(analysis.reflection_reading).en);
        return;
    }
    const std::vector<acoustics::ReflectedCopy> peaks = acoustics::reflection_table(analysis);
    if (peaks.empty()) {
        sformat_to(out, "{}\n", acoustics::no_listed_reflection.en);
        return;
    }
    const std::size_t reading = acoustics::positions_reading_copies(analysis.positions);
    out += table_header(acoustics::reflection_table_header, reading > 1);
    for (const acoustics::ReflectedCopy& peak : peaks) {
        sformat_to(out, "| {:.2} | {:.2} | {:+.2} |", peak.delay_s * 1000.0, acoustics::farther_m(peak.delay_s),
                   peak.level);
        if (reading > 1)
            sformat_to(out, " {} of {} |", peak.positions, reading);
        out += '\n';
    }
}

void diagnostics_section(std::string& out, const RoomAnalysis& analysis, const project::RoomGeometry& geometry) {
    out += "\n## Diagnostics\nNamed with the room's dimensions and the loudspeaker's distances when set_project has "
           "them (room_dimensions_m, loudspeaker_distances_m); read blind otherwise.\n";
    if (analysis.positions.size() < 2)
        out += "A single position: boundary interference and shared reflections need two or more.\n";
    const std::vector<acoustics::RoomFinding> findings = acoustics::describe_room_findings(analysis, geometry);
    if (findings.empty())
        sformat_to(out, "{}\n", acoustics::nothing_found.en);
    for (const acoustics::RoomFinding& finding : findings)
        sformat_to(out, "- **{}**: {}\n", finding.title, finding.text);
}

/// A clarity figure that some positions may lack: the mean of those that have it, with how many do where not all.
std::string part_mean(const std::optional<std::string>& mean, std::size_t count, std::size_t positions) {
    if (!mean)
        return "-";
    return count == positions ? *mean : sformat("{} ({} of {})", *mean, count, positions);
}

void clarity_section(std::string& out, const RoomAnalysis& analysis) {
    const std::size_t n = analysis.positions.size();
    out += "\n## Clarity (ISO 3382-1)\nFrom the direct sound: C50 and C80, the energy of the first 50 or 80 ms against "
           "the rest (dB; speech, music); D50, the first 50 ms's share of the whole (%); Ts, the energy's centre of "
           "gravity in time (ms). From 125 Hz (the band filter blurs the 50 ms limit below), ";
    sformat_to(out, "{}.\n", acoustics::clarity_range_rule().en);
    if (acoustics::clarity_leaves_no_band(analysis)) {
        sformat_to(out, "{}\n", acoustics::no_clarity_text(analysis).en);
        return;
    }
    out += table_header(acoustics::clarity_table_header, n >= 2);
    for (const acoustics::ClarityRow& row : analysis.clarity) {
        if (row.mean)
            sformat_to(out, "| {} | {:+.1} | {} | {:.0} | {} |{}\n", band_label(row.centre_hz), row.mean->c50_db,
                       part_mean(row.mean->c80_db.transform([](double c80) { return sformat("{:+.1}", c80); }),
                                 row.c80_count, row.count),
                       100.0 * row.mean->d50,
                       part_mean(row.mean->ts_s.transform([](double ts) { return sformat("{:.1}", 1000.0 * ts); }),
                                 row.ts_count, row.count),
                       n >= 2 ? sformat(" {} of {} |", row.count, n) : std::string());
        else
            sformat_to(out, "| {} | - | - | - | - |{}\n", band_label(row.centre_hz), n >= 2 ? " 0 |" : "");
    }
    for (const Phrase& note : acoustics::clarity_table_notes(analysis, "-"))
        sformat_to(out, "{}\n", note.en);
}

void reflection_free_zone_section(std::string& out, const RoomAnalysis& analysis) {
    out += "\n## Reflection-free zone\nThe first reflection within 20 dB of the direct sound in its first 20 ms, at "
           "each position (a control room keeps none: the reflection-free zone of Davis and Davis).\n";
    // The heading's line already says what the zone looks for: a position that has none says only that.
    for (const acoustics::PositionAnalysis& position : analysis.positions)
        if (position.reflection_reading == acoustics::ReflectionReading::Read && !position.first_reflection)
            sformat_to(out, "- {}: none\n", position.name);
        else
            sformat_to(out, "- {}\n", acoustics::reflection_free_zone_line(position).en);
}

void spread_section(std::string& out, const RoomAnalysis& analysis) {
    out += "\n## Position spread\nThe standard deviation of the positions' responses (1/6 octave, each set to its own "
           "level from 200 Hz to 2 kHz), in dB: where it is high, a correction made on their average holds for none "
           "of them exactly.\n";
    if (!analysis.spread_db) {
        sformat_to(out, "{}\n", acoustics::spread_needs_two_positions.en);
        return;
    }
    out += "| Hz | dB |\n|---|---|\n";
    const dsp::Curve& curve = *analysis.spread_db;
    for (const double nominal : spread_rows_hz) {
        const dsp::CurvePoint* nearest = nullptr;
        double distance = 0.0;
        for (const dsp::CurvePoint& point : curve) {
            const double d = std::abs(std::log2(point.freq_hz / nominal));
            if (!nearest || d < distance) {
                nearest = &point;
                distance = d;
            }
        }
        if (nearest && distance < 1.0 / 24.0)
            sformat_to(out, "| {} | {:.1} |\n", nominal, nearest->value);
    }
}

void lf_detail_section(std::string& out, const RoomAnalysis& analysis) {
    out += "\n## Low-frequency detail\nEach position's level (1/12 octave) less its one-octave trend, in dB, as the "
           "Room Analysis window plots it under the modes: a mode shows as a peak or a dip around 0 dB, whatever the "
           "room gain and the loudspeaker's roll-off under it. A position without it (-) has too short a response.\n"
           "| Hz |";
    std::vector<double> rows_hz;
    for (double f = detail_rows_from_hz; f <= detail_rows_to_hz * (1 + 1e-9);
         f = detail_rows_from_hz * std::exp2(static_cast<double>(rows_hz.size()) / detail_rows_per_octave))
        rows_hz.push_back(f);
    std::vector<std::vector<double>> columns;
    for (const acoustics::PositionAnalysis& position : analysis.positions) {
        sformat_to(out, " {} |", position.name);
        columns.push_back(position.lf_detail_db ? dsp::interpolate_linear_at(*position.lf_detail_db, rows_hz)
                                                : std::vector<double>{});
    }
    out += "\n|---|";
    for (std::size_t i = 0; i < columns.size(); ++i)
        out += "---|";
    out += '\n';
    for (std::size_t row = 0; row < rows_hz.size(); ++row) {
        sformat_to(out, "| {:.1} |", rows_hz[row]);
        for (const std::vector<double>& column : columns)
            out += column.empty() ? std::string(" - |") : sformat(" {:+.1} |", column[row]);
        out += '\n';
    }
}

void schroeder_section(std::string& out, const RoomAnalysis& analysis, const project::RoomGeometry& geometry) {
    if (const std::optional<acoustics::SchroederFrequency> schroeder =
            acoustics::schroeder_frequency(analysis, geometry))
        sformat_to(out,
                   "\n## Schroeder frequency\n{:.0} Hz (2000 √(T / V), the room's {:.0} m³): under it, the room's "
                   "modes rule (a filter acts on the peaks the positions share); above it, the sound field is diffuse "
                   "(treatment, not a filter).\n",
                   schroeder->freq_hz, schroeder->volume_m3);
}

void modes_section(std::string& out, const RoomAnalysis& analysis) {
    const std::optional<double> room_t20 = acoustics::room_mid_t20(analysis);
    sformat_to(out,
               "\n## Room modes\nThe room's resonances under 250 Hz, fitted on all the positions together (common "
               "poles, multichannel ESPRIT). Level: relative to the strongest mode, averaged over the positions. The "
               "room above its modes (the T20 of 250 Hz to 1 kHz): {}. A mode that rings 25 % longer than it is one "
               "the Auto EQ's Room modes switch brings down to it.\n",
               room_t20 ? sformat("T20 {:.2} s", *room_t20) : std::string("unknown"));
    if (analysis.modes.empty()) {
        sformat_to(out, "{}\n", acoustics::no_mode_found.en);
        return;
    }
    out += table_header(acoustics::modes_table_header, false);
    for (const acoustics::RoomMode& mode : analysis.modes)
        sformat_to(out, "| {:.1} | {:.2} | {:.0} | {} | {} |\n", mode.freq_hz, mode.t60_s, acoustics::mode_q(mode),
                   format_decimals(0, mode.level_db),
                   room_t20 && acoustics::rings_longer_than_room(mode, *room_t20) ? acoustics::rings_longer_yes.en
                                                                                  : acoustics::rings_longer_no.en);
}

} // namespace

std::string room_analysis_report(const RoomAnalysis& analysis, const project::RoomGeometry& geometry,
                                 DecayMetric metric) {
    // English throughout, as the assistant reads it, whatever the thread it is written on.
    const EnglishScope english;
    std::string out;
    decay_section(out, analysis);
    position_section(out, analysis, metric);
    reflections_section(out, analysis);
    diagnostics_section(out, analysis, geometry);
    clarity_section(out, analysis);
    reflection_free_zone_section(out, analysis);
    spread_section(out, analysis);
    lf_detail_section(out, analysis);
    schroeder_section(out, analysis, geometry);
    modes_section(out, analysis);
    return out;
}

ToolOutcome get_room_analysis(const CurveToolCall& call) {
    if (!call.slice.project.is_room_calibration())
        return fail("The room analysis reads a Room Calibration project's measurements; this project designs a "
                    "loudspeaker.");
    DecayMetric metric = DecayMetric::T20;
    if (const std::string* time = call.params["time"].string()) {
        const std::string_view chosen = trim(*time);
        if (chosen == "edt")
            metric = DecayMetric::Edt;
        else if (chosen == "t30")
            metric = DecayMetric::T30;
        else if (chosen != "t20")
            return fail(sformat("time is \"edt\", \"t20\" or \"t30\", not {}.", quoted_text(chosen)));
    }
    // Computed on the background pool, as the window does; the report is of the positions standing when it is done.
    const auto report = [metric, slice = call.slice]() -> std::optional<Reply> {
        const acoustics::RoomAnalysisKey key = acoustics::room_analysis_key(slice.project);
        if (key.empty())
            return fail("No enabled measurement has an impulse response.");
        acoustics::RoomAnalysisCache& cache = slice.engine.room_analysis;
        const acoustics::SharedRoomAnalysis analysis = acoustics::ensure_room_analysis(cache, key, slice.wake_up);
        if (cache.is_of(key))
            return room_analysis_report(*analysis, slice.project.room_geometry, metric);
        if (cache.failed_for(key))
            return fail("The room analysis of these positions ended without a result.");
        return std::nullopt;
    };
    if (std::optional<Reply> now = report())
        return std::move(*now);
    return Follow{[report](Duration) { return report(); }};
}

} // namespace korvel::agent
