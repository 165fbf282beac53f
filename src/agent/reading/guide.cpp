#include "agent/reading/guide.h"

#include "agent/descriptions/filter_words.h"
#include "agent/descriptions/project_description.h"
#include "agent/reading/project_check.h"
#include "agent/tools/driver_lookup.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using project::Project;
using Lines = std::vector<std::string>;

constexpr std::string_view fix_it_question = "This one first: shall I fix it as the check suggests?";

struct GuideStep {
    std::string_view title;
    std::string_view question;
    std::string_view tools;
    std::string_view pages;
    Lines settled = {};
    Lines needed = {};

    bool done() const { return needed.empty(); }

    void expect(bool holds, std::string if_so, std::string if_not) {
        holds ? settled.push_back(std::move(if_so)) : needed.push_back(std::move(if_not));
    }

    /// These problems are what it needs; without any, that is settled.
    void expect_none(Lines problems, std::string if_none) {
        needed = std::move(problems);
        if (done())
            settled.push_back(std::move(if_none));
    }
};

std::vector<std::size_t> enabled_drivers(const Project& project) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < project.drivers().size(); ++i) {
        if (project.drivers()[i].enabled)
            indices.push_back(i);
    }
    return indices;
}

/// The check's warnings: those about the sum at a crossover, and the others.
struct Warnings {
    Lines at_crossovers;
    Lines others;
};

Warnings warnings_of(const DescribedProject& described, const app::FileStanding& file,
                     const project::AudioSettings& audio) {
    Warnings warnings;
    for (Problem& problem : check_project_problems(described, file, audio)) {
        if (problem.severity == Problem::Severity::Warning)
            (problem.at_crossover ? warnings.at_crossovers : warnings.others).push_back(std::move(problem.text));
    }
    return warnings;
}

GuideStep measurements_step(const Project& project) {
    GuideStep step{"Measurements",
                   "Do you have measurements of these drivers to import, or shall we measure them (IR Management)?",
                   "get_project, list_measurements, measure, edit_drivers (add, remove, move, rename with set_driver)",
                   "korvel://docs/ir-management, korvel://docs/sweep-measurements"};
    const std::vector<std::size_t> enabled = enabled_drivers(project);
    for (const std::size_t index : enabled) {
        const std::string label = driver_label(project, index);
        step.expect(measurement_count(project.drivers()[index]) > 0, label + " is measured",
                    label + " has no measurement");
    }
    if (enabled.empty())
        step.needed.push_back("No driver is enabled");
    return step;
}

GuideStep crossovers_step(const Project& project) {
    GuideStep step{
        "Crossovers",
        "At which frequencies should the drivers hand over, and with which slopes? (the drivers' ranges and their measured responses tell)",
        "get_driver, get_response (stage: measured), set_crossover, link_crossover (filters sharing their settings, as in an MTM)",
        "korvel://docs/driver-processing, korvel://docs/kaiser-window"};
    const std::vector<std::size_t> enabled = enabled_drivers(project);
    if (enabled.size() <= 1) {
        step.settled.push_back("One driver: no crossover needed");
        return step;
    }
    for (const std::size_t index : enabled) {
        const project::Driver& driver = project.drivers()[index];
        Lines filters;
        for (const project::CrossoverSide side : {project::CrossoverSide::Hp, project::CrossoverSide::Lp}) {
            if (driver.has_crossover(side))
                filters.push_back(sformat("{} {:.0} Hz", side_name(side), driver.crossover(side).freq));
        }
        const std::string label = driver_label(project, index);
        step.expect(!filters.empty(), label + ": " + join(filters, ", "), label + " has no crossover filter");
    }
    return step;
}

GuideStep alignment_step(const Project& project, const Warnings& warnings) {
    GuideStep step{
        "Alignment and levels",
        "Shall I align the delays and levels automatically (Auto-align, Auto-level), then check the polarity at each crossover?",
        "auto_align, auto_level, set_driver (delay, polarity, gain), get_response",
        "korvel://docs/driver-processing, korvel://docs/multi-driver-interference"};
    if (enabled_drivers(project).size() >= 2)
        step.expect_none(warnings.at_crossovers, "The summed response has no dip or bump at the crossovers");
    return step;
}

GuideStep corrections_step(const Warnings& warnings) {
    GuideStep step{"Corrections and check", fix_it_question,
                   "check_project, set_correction, set_target_curve, set_iir, set_auto_eq, auto_eq, set_driver",
                   "korvel://docs/driver-processing, korvel://docs/target-curves"};
    step.expect_none(warnings.others, "check_project finds no warning");
    return step;
}

GuideStep positions_step(const Project& project) {
    GuideStep step{"Measurements at the listening positions",
                   "How many listening positions do you want to average, and where are they?",
                   "get_project, list_measurements, measure, edit_drivers (add or remove positions)",
                   "korvel://docs/ir-management, korvel://docs/project-modes"};
    const auto measured = std::ranges::count_if(project.drivers(), [](const project::Driver& position) {
        return position.enabled && measurement_count(position) > 0;
    });
    step.expect(measured > 0, sformat("{} position(s) measured", measured), "No position is measured");
    return step;
}

GuideStep global_correction_step(const Project& project) {
    GuideStep step{
        "Global correction", "Which target curve do you want in the room, and up to which frequency should it correct?",
        "set_correction (driver: global), set_target_curve (driver: global), set_auto_eq and auto_eq (driver: global), set_iir (driver: global), get_response",
        "korvel://docs/system-processing, korvel://docs/target-curves, korvel://docs/acoustic-advisory"};
    step.expect(project.has_global_corr_filter || (project.global_iir.enabled && !project.global_iir.filters.empty()) ||
                    (project.auto_eq.enabled && !project.auto_eq.filters.empty()),
                "A global correction is set", "No global correction yet");
    return step;
}

GuideStep room_check_step(Warnings warnings) {
    GuideStep step{"Check", fix_it_question, "check_project", "korvel://docs/system-processing"};
    std::ranges::move(warnings.at_crossovers, std::back_inserter(warnings.others));
    step.expect_none(std::move(warnings.others), "check_project finds no warning");
    return step;
}

GuideStep save_export_step(const DescribedProject& described) {
    GuideStep step{"Save and export", "Shall I save the project, and export the filters for your DSP?",
                   "save_project, export, export_hfd, export_iir", "korvel://docs/export, korvel://docs/hfd-export"};
    step.expect(described.file && !described.unsaved_changes(), "The project is saved",
                "The project has unsaved changes");
    return step;
}

std::vector<GuideStep> path_of(const DescribedProject& described, const app::FileStanding& file,
                               const project::AudioSettings& audio) {
    const Project& project = described.project;
    const Warnings warnings = warnings_of(described, file, audio);
    if (project.is_room_calibration())
        return {positions_step(project), global_correction_step(project), room_check_step(warnings),
                save_export_step(described)};
    return {measurements_step(project), crossovers_step(project), alignment_step(project, warnings),
            corrections_step(warnings), save_export_step(described)};
}

std::string describe_step(const GuideStep& step) {
    const std::string settled = step.settled.empty() ? "" : sformat("Settled:\n- {}\n", join(step.settled, "\n- "));
    return sformat("{}\n\n{}\nStill needed:\n- {}\n\nAsk the user now: {}\n\nTools for this step: {}\nRead: {}\n",
                   step.title, settled, join(step.needed, "\n- "), step.question, step.tools, step.pages);
}

} // namespace

std::string next_step_guide(const DescribedProject& described, const app::FileStanding& file,
                            const project::AudioSettings& audio) {
    const std::vector<GuideStep> path = path_of(described, file, audio);
    const auto current = static_cast<std::size_t>(std::ranges::find(path, false, &GuideStep::done) - path.begin());
    std::string text =
        current < path.size()
            ? sformat("# Step {} of {}: {}", current + 1, path.size(), describe_step(path[current]))
            : "# All steps are done\n\nThe project is measured, filtered, aligned and checked. Ask the user what they want to refine, or export (export, export_hfd, export_iir, export_report).\n";
    text += "\n## The path\n";
    for (std::size_t i = 0; i < path.size(); ++i)
        sformat_to(text, "{}. {} ({})\n", i + 1, path[i].title,
                   path[i].done() ? "done"
                   : i == current ? "now"
                                  : "to do");
    return text;
}

} // namespace korvel::agent
