#include "app/splice/first_reflection_finding.h"

#include "acoustics/splice/expected_arrivals.h"

#include <algorithm>

namespace korvel::app {
namespace {

constexpr double fade_ms = 0.5;
constexpr double least_window_ms = 0.1;
/// Any key will do for a driver whose captures cannot be searched, as long as it stays the same.
constexpr std::uint64_t no_context_key = 0;

using acoustics::ExpectedArrivals;

std::optional<FirstReflectionFinding> finding_of(const std::optional<ExpectedArrivals>& arrivals) {
    if (!arrivals)
        return std::nullopt;
    if (arrivals->kind == ExpectedArrivals::Kind::NotFound)
        return FirstReflectionFinding{.found = false, .direct_ms = arrivals->own_time_ms};
    FirstReflectionFinding finding{.found = true,
                                   .delay_ms = arrivals->arrival_ms,
                                   .direct_ms = arrivals->own_time_ms,
                                   .confident = arrivals->reliable,
                                   .probability = std::nullopt,
                                   .source = FirstReflectionFinding::Source::NearestSurface};
    if (arrivals->kind == ExpectedArrivals::Kind::FromDistance) {
        if (const auto& agreeing = arrivals->agreeing)
            finding.corroboration =
                FirstReflectionFinding::Corroboration{.driver = agreeing->driver, .probability = agreeing->confidence};
        return finding;
    }
    finding.probability = arrivals->confidence;
    finding.source =
        arrivals->source ? FirstReflectionFinding::Source::OtherDriver : FirstReflectionFinding::Source::ThisDriver;
    finding.other_driver = arrivals->source.value_or("");
    return finding;
}

} // namespace

std::optional<double> FirstReflectionFinding::shown_probability() const {
    if (probability)
        return probability;
    return corroboration ? corroboration->probability : std::nullopt;
}

std::optional<FirstReflectionFinding> find_first_reflection(const project::Project& project, std::size_t index) {
    const auto context = acoustics::splice_geometry_context(project, index);
    return context ? finding_of(acoustics::expected_arrival_delays(*context)) : std::nullopt;
}

void refresh_first_reflection(FirstReflectionSearch& search, const project::Project& project, std::size_t index) {
    const auto context = acoustics::splice_geometry_context(project, index);
    const std::uint64_t key = context ? acoustics::geometry_fingerprint(*context) : no_context_key;
    if (search.key == key)
        return;
    search.key = key;
    search.finding = context ? finding_of(acoustics::expected_arrival_delays(*context)) : std::nullopt;
}

double reflection_kept_ms(const FirstReflectionFinding& finding, double stop_ms) {
    return stop_ms + fade_ms - finding.reflection_ms();
}

double stop_before_reflection(const FirstReflectionFinding& finding, double start_ms, double capture_length_ms) {
    return std::min(std::max(finding.reflection_ms() - fade_ms, start_ms + least_window_ms), capture_length_ms);
}

} // namespace korvel::app
