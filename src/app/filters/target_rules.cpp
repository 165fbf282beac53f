#include "app/filters/target_rules.h"

#include "app/filters/iir_rules.h"

#include <algorithm>
#include <cmath>

namespace korvel::app {

using dsp::FilterType;
using dsp::PassType;
using Kind = TargetCurveKind;

namespace {

TargetCurveWindowKind target_of(FilterSubject subject, Kind of_driver, Kind global) {
    return subject.driver ? TargetCurveWindowKind{of_driver, *subject.driver} : TargetCurveWindowKind{global};
}

dsp::IIRFilter pass_filter(FilterType type, PassType side, double freq_hz, std::uint32_t order) {
    return {.filter_type = type, .freq = freq_hz, .order = order, .pass_type = side, .freq2 = default_iir_filter.freq2};
}

} // namespace

TargetRole target_role(Kind kind) {
    if (kind == Kind::GlobalAutoEq || kind == Kind::DriverAutoEq)
        return TargetRole::AutoEq;
    if (kind == Kind::GlobalFirCorrection || kind == Kind::DriverFirCorrection)
        return TargetRole::FirCorrection;
    return kind == Kind::SystemPhase ? TargetRole::SystemPhase : TargetRole::CorrectionPhase;
}

FilterSubject target_subject(TargetCurveWindowKind target) {
    const bool of_driver = target.kind == Kind::DriverAutoEq || target.kind == Kind::DriverFirCorrection ||
                           target.kind == Kind::DriverPhase;
    return of_driver ? FilterSubject{target.driver} : FilterSubject::global();
}

TargetCurveWindowKind auto_eq_target(FilterSubject subject) {
    return target_of(subject, Kind::DriverAutoEq, Kind::GlobalAutoEq);
}

TargetCurveWindowKind magnitude_target(FilterSubject subject) {
    return target_of(subject, Kind::DriverFirCorrection, Kind::GlobalFirCorrection);
}

TargetCurveWindowKind own_phase_target(FilterSubject subject) {
    return target_of(subject, Kind::DriverPhase, Kind::GlobalPhase);
}

TargetCurveWindowKind phase_target(FilterSubject subject, const dsp::COR& cor) {
    return cor.phase_target_own ? own_phase_target(subject) : TargetCurveWindowKind{Kind::SystemPhase};
}

bool target_is_in_use(project::Project& project, TargetCurveWindowKind target) {
    const FilterSubject subject = target_subject(target);
    if (subject.driver && *subject.driver >= project.drivers().size())
        return false;
    const FilterChain chain = filter_chain(project, subject);
    const TargetRole role = target_role(target.kind);
    return role == TargetRole::SystemPhase ||
           (role == TargetRole::AutoEq ? chain.manual.enabled : chain.has_correction);
}

dsp::TargetCurveConfig& target_config_mut(project::Project& project, TargetCurveWindowKind target) {
    const FilterChain chain = filter_chain(project, target_subject(target));
    switch (target_role(target.kind)) {
    case TargetRole::FirCorrection: return chain.cor.target_curve_config;
    case TargetRole::AutoEq: return chain.auto_eq.params.target_curve_config;
    case TargetRole::CorrectionPhase: return chain.cor.phase_target_config;
    case TargetRole::SystemPhase: break;
    }
    return project.phase_target;
}

std::vector<FilterSubject> phase_target_followers(const project::Project& project, TargetCurveWindowKind target) {
    const TargetRole role = target_role(target.kind);
    if (role == TargetRole::CorrectionPhase)
        return {target_subject(target)};
    std::vector<FilterSubject> followers;
    if (role != TargetRole::SystemPhase)
        return followers;
    for (std::size_t index = 0; index < project.drivers().size(); ++index)
        if (!project.speakers[index].cor.phase_target_own)
            followers.push_back({index});
    if (!project.global_cor.phase_target_own)
        followers.push_back(FilterSubject::global());
    return followers;
}

dsp::CurvePoint snapped_target_point(dsp::CurvePoint point, TargetRole role) {
    // Adding zero turns -0 into 0.
    return {target_frequency_range.clamp(std::round(point.freq_hz)),
            target_value_range(role).clamp(std::round(point.value * 10) / 10 + 0.0)};
}

bool remove_target_point(dsp::TargetCurveConfig& config, std::size_t index) {
    if (index >= config.points.size() || config.points.size() <= min_target_points)
        return false;
    config.points.erase(config.points.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

std::span<const FilterType> target_filter_types(TargetRole role) {
    using enum FilterType;
    static constexpr FilterType magnitude_types[] = {Peq,      Butterworth, LinkwitzRiley, Bessel,
                                                     LowShelf, HighShelf,   AsymLowShelf,  AsymHighShelf};
    static constexpr FilterType phase_types[] = {Butterworth, LinkwitzRiley, Bessel, Allpass1, Allpass2};
    if (is_phase(role))
        return phase_types;
    return magnitude_types;
}

dsp::IIRFilter next_target_filter(std::span<const dsp::IIRFilter> filters, TargetRole role, double nyquist_hz) {
    const auto lacks = [&](PassType side) {
        return std::ranges::none_of(filters, [&](const dsp::IIRFilter& filter) {
            return dsp::is_pass(filter.filter_type) && filter.pass_type == side;
        });
    };
    if (is_phase(role))
        return pass_filter(FilterType::LinkwitzRiley, PassType::HighPass, 1000, 4);
    if (lacks(PassType::HighPass))
        return pass_filter(FilterType::Butterworth, PassType::HighPass, 40, 2);
    if (lacks(PassType::LowPass))
        return pass_filter(FilterType::Butterworth, PassType::LowPass, std::min(20000.0, std::round(0.9 * nyquist_hz)),
                           2);
    return default_iir_filter;
}

} // namespace korvel::app
