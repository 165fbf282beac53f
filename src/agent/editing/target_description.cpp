#include "agent/editing/target_description.h"

#include "agent/descriptions/filter_words.h"
#include "agent/editing/edit_params.h"
#include "dsp/design/target_curve.h"

namespace korvel::agent {
namespace {

bool has_points_of(const dsp::TargetCurveConfig& config, void (*set_preset)(dsp::TargetCurveConfig&)) {
    dsp::TargetCurveConfig preset;
    set_preset(preset);
    return config.points == preset.points;
}

std::string_view preset_tag(const dsp::TargetCurveConfig& config, bool phase) {
    if (phase && dsp::target_is_neutral(config))
        return " (flat: linear phase)";
    if (has_points_of(config, dsp::set_flat_target_points))
        return " (flat)";
    return has_points_of(config, dsp::set_harman_target_points) ? " (Harman)" : "";
}

} // namespace

std::string target_label(project::Project& project, app::TargetCurveWindowKind target) {
    const app::TargetRole role = app::target_role(target.kind);
    if (role == app::TargetRole::SystemPhase)
        return "System phase target (every phase correction not decoupled follows it)";
    const app::FilterSubject subject = app::target_subject(target);
    const std::string owner = subject_label(project, subject);
    if (!app::is_phase(role))
        return sformat("{}: {} target curve", owner, role == app::TargetRole::AutoEq ? "Auto EQ" : "FIR correction");
    return sformat("{}: own phase target ({})", owner,
                   app::filter_chain(project, subject).cor.phase_target_own
                       ? "followed: the correction is decoupled"
                       : "not followed until set_correction phase_target \"own\"");
}

ChangeText target_change_label(project::Project& project, app::TargetCurveWindowKind target) {
    const std::string english = target_label(project, target);
    const auto in_both = [&](std::string french) { return ChangeText{english, Phrase(english, std::move(french))}; };
    const app::TargetRole role = app::target_role(target.kind);
    if (role == app::TargetRole::SystemPhase)
        return in_both("Cible de phase du système (toute correction de phase non découplée la suit)");
    const app::FilterSubject subject = app::target_subject(target);
    const std::string& owner = subject_change_label(project, subject).users.fr;
    if (!app::is_phase(role))
        return in_both(sformat("{}\u00a0: courbe cible {}", owner,
                               role == app::TargetRole::AutoEq ? "de l'Auto EQ" : "de la correction FIR"));
    return in_both(sformat("{}\u00a0: cible de phase propre ({})", owner,
                           app::filter_chain(project, subject).cor.phase_target_own
                               ? "suivie\u00a0: la correction est découplée"
                               : "non suivie"));
}

std::string describe_target(project::Project& project, app::TargetCurveWindowKind target) {
    const dsp::TargetCurveConfig& config = app::target_config_mut(project, target);
    const bool phase = app::is_phase(app::target_role(target.kind));
    std::vector<std::string> points;
    for (const dsp::CurvePoint& point : config.points)
        points.push_back(sformat("{:.0} Hz {:+.1}{}", point.freq_hz, point.value, phase ? "°" : " dB"));
    std::string text = sformat("## {}{}\n{} points: {}\n", target_label(project, target), preset_tag(config, phase),
                               points.size(), join(points, ", "));
    if (!config.filters.empty())
        sformat_to(text, "{} filter(s), {} the curve of the points: {}\n", config.filters.size(),
                   phase ? "their phases added to" : "added to", describe_target_filters(config));
    return text;
}

std::string describe_target_filters(const dsp::TargetCurveConfig& config) {
    std::vector<std::string> lines;
    for (const dsp::IIRFilter& filter : config.filters)
        lines.push_back(describe_iir_filter_line(filter));
    return join(lines, "; ");
}

} // namespace korvel::agent
