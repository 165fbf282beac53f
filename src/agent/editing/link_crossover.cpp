#include "agent/descriptions/filter_words.h"
#include "agent/descriptions/link_words.h"
#include "agent/descriptions/project_description.h"
#include "agent/editing/edit_params.h"
#include "agent/editing/editing_tools.h"
#include "agent/tools/change.h"
#include "agent/tools/driver_lookup.h"
#include "engine/engine.h"
#include "project/linking.h"

#include <algorithm>

namespace korvel::agent {
namespace {

using project::CrossoverSlot;
using project::LinkSetting;
using project::Project;

constexpr std::pair<std::string_view, LinkSetting> setting_words[] = {
    {"slope", LinkSetting::Slope},         {"freq", LinkSetting::Frequency},  {"freq_hz", LinkSetting::Frequency},
    {"frequency", LinkSetting::Frequency}, {"beta", LinkSetting::KaiserBeta}, {"kaiser_beta", LinkSetting::KaiserBeta},
    {"taps", LinkSetting::Taps},           {"n_taps", LinkSetting::Taps},     {"causality", LinkSetting::Causality},
};

Result<CrossoverSlot> read_filter_of(std::size_t driver, ParamReader& read, std::string_view side_key) {
    if (const auto side = parse_side(param_word(read, side_key).value_or("")))
        return CrossoverSlot{driver, *side};
    return fail(R"({}: "low_pass" or "high_pass".)", side_key);
}

Result<CrossoverSlot> resolve_link_partner(const Project& project, ParamReader& read, CrossoverSlot own) {
    if (!read.given("with_driver"))
        return fail("Say which filter to link with: with_driver and with_side.");
    const Result<std::size_t> driver = resolve_driver(project, read["with_driver"]);
    if (!driver)
        return fail(driver.error());
    if (*driver == own.driver)
        return fail("A driver's filters cannot be linked together.");
    if (read.given("with_side"))
        return read_filter_of(*driver, read, "with_side");
    return CrossoverSlot{*driver, project::opposite(own.side)};
}

/// crossover_link_member_label() for the assistant and for the user.
ChangeText crossover_change_label(const Project& project, CrossoverSlot slot) {
    const ChangeText driver = driver_change_label(project, slot.driver);
    const bool low = slot.side == project::CrossoverSide::Lp;
    std::string english = crossover_link_member_label(project, slot);
    std::string french = sformat("{} {}", driver.users.fr, low ? "passe-bas" : "passe-haut");
    return {english, Phrase(english, std::move(french))};
}

// Each action returns what it did.

Result<ChangeText> link(Project& project, ParamReader& read, CrossoverSlot own) {
    const Result<CrossoverSlot> partner = resolve_link_partner(project, read, own);
    if (!partner)
        return fail(partner.error());
    if (project::crossover_link_mixes_sides(project, own, *partner))
        return fail("Linking {} with {} would put a driver's low-pass and high-pass in one link.",
                    crossover_link_member_label(project, own), crossover_link_member_label(project, *partner));
    // Tried on a copy, since a link that does not hold (two low-passes alone) would still have changed the partner.
    Project linked = project;
    project::link_crossover_filters(linked, own, *partner);
    project::update_crossover_links(linked);
    if (std::ranges::count(project::linked_crossover_filters(linked, own), *partner) == 0)
        return fail("The filters could not be linked.");
    project = std::move(linked);
    const ChangeText first = crossover_change_label(project, own);
    const ChangeText second = crossover_change_label(project, *partner);
    return change_text("{0} linked with {2}", "{1} lié à {3}", first.english, first.users, second.english,
                       second.users);
}

Result<ChangeText> unlink(Project& project, ParamReader& read, CrossoverSlot own) {
    if (!project::find_crossover_link(project, own))
        return fail("{} is in no link.", crossover_link_member_label(project, own));
    if (!read.given("with_driver")) {
        project::unlink_crossover_filter(project, {project.speakers[own.driver].uid, own.side});
        const ChangeText label = crossover_change_label(project, own);
        return change_text("{0} out of its link", "{1} sorti de son lien", label.english, label.users);
    }
    const Result<CrossoverSlot> partner = resolve_link_partner(project, read, own);
    if (!partner)
        return fail(partner.error());
    project::unlink_crossover_filters(project, own, *partner);
    const ChangeText first = crossover_change_label(project, own);
    const ChangeText second = crossover_change_label(project, *partner);
    return change_text("{0} unlinked from {2}", "{1} délié de {3}", first.english, first.users, second.english,
                       second.users);
}

Result<ChangeText> share(Project& project, ParamReader& read, CrossoverSlot own, bool shared) {
    const std::string word = param_word(read, "setting").value_or("");
    const auto* named = std::ranges::find_if(setting_words, [&](const auto& entry) { return entry.first == word; });
    if (named == std::end(setting_words))
        return fail("setting: slope (type and order), freq, kaiser_beta, taps or causality.");
    if (!project::find_crossover_link(project, own))
        return fail("{} is in no link: link it first.", crossover_link_member_label(project, own));
    project::share_crossover_link_setting(project, own, named->second, shared);
    const ChangeText label = crossover_change_label(project, own);
    const std::string setting = read.text("setting").value();
    return change_text("{0}'s link {2} its {4}", "lien de {1}\u00a0: {4} {3}", label.english, label.users,
                       shared ? "shares" : "no longer shares", shared ? "partagé" : "plus partagé", setting);
}

Result<ChangeText> run_link_action(Project& project, ParamReader& read, CrossoverSlot own) {
    const std::string action = param_word(read, "action").value_or("link");
    if (!is_one_of(action, {"link", "unlink", "share", "unshare"}))
        return fail("action {}: link, unlink, share or unshare.", action);
    const bool shares = action == "share" || action == "unshare";
    if (shares)
        read.refuse_unused({"with_driver", "with_side"}, "only the actions link and unlink take the other filter.");
    else
        read.refuse_unused({"setting"}, "only the actions share and unshare take a setting.");
    if (!read.given("with_driver"))
        read.refuse_unused({"with_side"}, "with_side goes with with_driver, the other filter's driver.");
    if (read.failed())
        return read.refusal();
    if (shares)
        return share(project, read, own, action == "share");
    return action == "link" ? link(project, read, own) : unlink(project, read, own);
}

std::string describe_links(const Project& project) {
    std::string text = project.crossover_links.empty() ? "## Crossover links\n- None\n" : "## Crossover links\n";
    for (std::size_t number = 0; const project::CrossoverLink& link : project.crossover_links)
        sformat_to(text, "{}. {}\n", ++number, describe_link(project, link, " + "));
    return text;
}

ToolOutcome link_crossover(const EditingToolCall& call) {
    Project& project = call.slice.project;
    const Result<std::size_t> index = resolve_crossover_driver(project, call.params);
    if (!index)
        return fail(index.error());
    ParamReader read(call.params, wording::editing);
    const Result<CrossoverSlot> own = read_filter_of(*index, read, "side");
    if (!own)
        return fail(own.error());
    const Result<ChangeText> what = run_link_action(project, read, *own);
    if (!what)
        return fail(what.error());
    return finish_assistant_change(
        call.slice.change(), call.client, *what, project::Change::Filters,
        driver_answer(project, *index, [slice = call.slice, english = what->english](std::size_t now) {
            return sformat("Done: {}.\n\n{}\n{}", english, describe_links(slice.project),
                           describe_driver(slice.project, slice.engine, now));
        }));
}

} // namespace

EditingTool link_crossover_tool() {
    return {
        .name = "link_crossover",
        .title = "Link crossover filters",
        .hints = Hints::Change,
        .gate = Gate::AllowChanges,
        .description =
            "Link FIR crossover filters of different drivers so that they share their settings (a 2-way's low-pass and high-pass, an MTM's two low-passes with the tweeter's high-pass), unlink them, or choose what a link shares (slope, freq, kaiser_beta, taps, causality). Undoable",
        .fields =
            {
                {"driver", kind::any, "The driver: its number from 1, or its name", Presence::Required},
                {"side", kind::string, "Its filter: \"low_pass\" or \"high_pass\"", Presence::Required},
                {"action", kind::string,
                 "link (with with_driver's filter), unlink (from with_driver's, or out of its link), share or unshare (a setting of its link)",
                 Presence::Required},
                {"with_driver", kind::any, "link / unlink: the other driver (number from 1, or name)"},
                {"with_side", kind::string,
                 "link / unlink: the other driver's filter, low_pass or high_pass (default: the other side, as a crossover pairs them)"},
                {"setting", kind::string,
                 "share / unshare: slope (type and order together), freq, kaiser_beta, taps (the filters' own length) or causality"},
            },
        .handler = link_crossover};
}

} // namespace korvel::agent
