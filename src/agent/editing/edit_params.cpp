#include "agent/editing/edit_params.h"
#include "base/numeric.h"

#include "agent/tools/driver_lookup.h"
#include "agent/tools/filter_params.h"
#include "app/filters/auto_eq_rules.h"
#include "app/filters/tap_limits.h"
#include "base/unicode.h"
#include "view/toasts.h"

#include <algorithm>
#include <cmath>

namespace korvel::agent {
namespace {

constexpr double min_filter_taps = 16;

Failure positions_have_no(std::string_view filters) {
    return fail("In Room Calibration mode, the drivers are measurement positions without {} of their own: use the "
                "global filters (driver: \"global\").",
                filters);
}

} // namespace

std::optional<double> param_whole_number(ParamReader& read, std::string_view key) {
    const std::optional<double> value = read.number(key);
    if (value && !is_whole(*value))
        return read.refuse(fail("{} {}: a whole number.", key, read[key].text()));
    return value;
}

std::optional<std::uint32_t> param_count(ParamReader& read, std::string_view key, app::ValueRange range,
                                         std::string_view unit) {
    const std::optional<double> value = param_whole_number(read, key);
    if (!value || !read.take(check_param_range(key, *value, range, unit)))
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

project::Change request_auto_eq(project::Project& project, view::Toasts& toasts, app::FilterSubject subject,
                                engine::AutoEqRequest request) {
    const app::IirRequestOutcome outcome = app::apply_iir_request(project, subject, request);
    if (outcome.refusal)
        toasts.warning(*outcome.refusal);
    return outcome.changed;
}

std::optional<double> param_row_number(ParamReader& read, std::string_view key, app::ValueRange range,
                                       std::string_view unit, bool whole) {
    if (whole)
        return param_count(read, key, range, unit);
    return read.number(key, range, unit);
}

std::optional<std::string> param_word(ParamReader& read, std::string_view key) {
    const std::optional<std::string> text = read.text(key);
    return text ? std::optional(to_lower(*text)) : std::nullopt;
}

bool param_is_word(const ParamReader& read, std::string_view key, std::string_view word) {
    const std::string* text = read[key].string();
    return text && to_lower(trim(*text)) == word;
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> spellings) {
    return std::ranges::find(spellings, word) != spellings.end();
}

std::optional<project::CrossoverSide> parse_side(std::string_view word) {
    if (is_one_of(word, {"low_pass", "low-pass", "lowpass", "lp"}))
        return project::CrossoverSide::Lp;
    if (is_one_of(word, {"high_pass", "high-pass", "highpass", "hp"}))
        return project::CrossoverSide::Hp;
    return std::nullopt;
}

std::optional<std::size_t> param_filter_taps(ParamReader& read, std::string_view key, std::size_t fir_taps,
                                             std::string& note) {
    const std::optional<double> taps = param_whole_number(read, key);
    if (!taps)
        return std::nullopt;
    if (*taps != 0 && *taps < min_filter_taps)
        return read.refuse(fail("{} must be {} taps or more, up to the FIR's {} taps (0: the FIR's length) (got {}).",
                                key, min_filter_taps, fir_taps, *taps));
    const std::size_t stored = app::stored_own_taps(saturate_cast<std::size_t>(*taps), fir_taps);
    if (*taps == 0)
        sformat_to(note, " {} 0: the filter follows the FIR's length, {} taps.", key, fir_taps);
    else if (stored != 0)
        sformat_to(note, " {}: {} taps, within the FIR's {}.", key, *taps, fir_taps);
    else
        sformat_to(note, " {} {}: at or above the FIR's {} taps, so the filter follows the FIR's length.", key, *taps,
                   fir_taps);
    return stored;
}

app::BiquadBudget list_biquad_limit(const project::Project& project) {
    return app::biquad_limit(project, app::FilterSubject{0});
}

std::string subject_label(const project::Project& project, app::FilterSubject subject) {
    return subject.driver ? driver_label(project, *subject.driver) : "Global";
}

ChangeText subject_change_label(const project::Project& project, app::FilterSubject subject) {
    return subject.driver ? driver_change_label(project, *subject.driver) : change_text("Global", "Global");
}

Result<app::FilterSubject> resolve_filter_owner(const project::Project& project, const Json& params,
                                                std::string_view filters) {
    Result<app::FilterSubject> subject = resolve_driver_or_global(project, params);
    if (subject && subject->driver && project.is_room_calibration())
        return positions_have_no(filters);
    return subject;
}

Result<std::size_t> resolve_crossover_driver(const project::Project& project, const Json& params) {
    if (project.is_room_calibration())
        return positions_have_no("crossovers");
    if (const Status allowed = check_driver_fir_allowed(project.mode); !allowed)
        return fail(allowed.error());
    return resolve_driver_param(project, params);
}

Status check_fir_offset_delays_shown(const project::Settings& settings) {
    if (settings.show_fir_manual_delay_compensation)
        return {};
    return fail(
        "The FIR offset delays are off: Korvel keeps them at 0 unless the user turns on \"Show manual FIR delay "
        "compensation\" in Settings > General. Ask them to; driver delays (delay_ms) are the usual way to align.");
}

} // namespace korvel::agent
