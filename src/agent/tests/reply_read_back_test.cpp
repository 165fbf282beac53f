#include "agent/tests/support/generated_calls.h"
#include "agent/tool_table.h"
#include "app/state/app_state.h"
#include "app/tests/support/splice_at_once.h"
#include "base/tests/support/wait_limit.h"
#include "base/unicode.h"
#include "project/project_mode.h"
#include "project/tables.h"
#include "records/json.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <tuple>

/// Every tool that changes something, given every argument of its schema across its whole space: its reply states
/// what the project and the settings hold once the call is done, never what was asked where the tool clamps, rounds,
/// snaps or ignores it, and nothing moves on after the reply.
namespace korvel::agent {
namespace {

using namespace generated;

/// The tools that read what the others change: at rest, every figure that a reply states is one of theirs.
constexpr std::pair<std::string_view, std::string_view> readers[] = {
    {"get_project", "{}"},
    {"get_driver", R"({"driver":1})"},
    {"get_driver", R"({"driver":2})"},
    {"get_measurement_settings", R"({"driver":1})"},
    {"get_measurement_settings", R"({"driver":2})"},
    {"get_nearfield_splice", R"({"driver":1})"},
    {"get_geometry", "{}"},
    {"get_preferences", "{}"},
    {"get_audio_setup", "{}"},
    {"get_turntable", "{}"},
};

/// Tools that start work which goes on after their reply, as their reply says (a measurement, a scan, an upload), that
/// talk to a device that is not here, or that put a project in place or write it (open, new, undo, redo, save): tests
/// of their own follow them.
const std::set<std::string_view, std::less<>> not_walked = {"measure",
                                                            "measure_turntable",
                                                            "measure_soundcard_calibration",
                                                            "wait_for_scan",
                                                            "dsp3_upload",
                                                            "dsp3_clone",
                                                            "dsp3_live",
                                                            "dsp3_reset_presets",
                                                            "dsp3_connect",
                                                            "dsp3_identify",
                                                            "open_project",
                                                            "save_project",
                                                            "new_project",
                                                            "undo",
                                                            "redo",
                                                            "halt_turntable"};

/// A figure as a reply prints it, with the number of its decimals; or a value as a file holds it, exactly.
struct Figure {
    double value;
    int decimals;
    std::string text;
    bool exact = false;
};

std::vector<Figure> figures_in(const std::string& text, bool exact = false) {
    // Not a figure: part of a word or a name ("H2", "CTA-2034", "Driver 2"), a ratio's side ("1/3"), a list's number.
    static const std::regex figure(R"((^|[^\w./])([-+]?\d+(?:\.\d+)?)(?![\w/]))");
    std::vector<Figure> figures;
    for (std::sregex_iterator found(text.begin(), text.end(), figure), end; found != end; ++found) {
        const std::string number = (*found)[2].str();
        const std::size_t point = number.find('.');
        figures.push_back(
            {std::stod(number), point == std::string::npos ? 0 : int(number.size() - point - 1), number, exact});
    }
    return figures;
}

/// Whether a stated figure may be the held one rounded: an exact one, or one printed with at least as many decimals.
/// A reading with fewer decimals cannot tell a value that was rounded or snapped from the one asked.
bool may_be_same(const Figure& stated, const Figure& held) {
    if (!held.exact && held.decimals < stated.decimals)
        return false;
    return std::abs(std::abs(stated.value) - std::abs(held.value)) <= 0.5 * std::pow(10.0, -stated.decimals) + 1e-9;
}

/// The first paragraph of a reply: what it says was done.
std::string what_was_done(const std::string& reply) {
    return reply.substr(0, reply.find("\n\n"));
}

/// The project's settings, as its file writes them, and the application's stored state.
struct ReplyReadBackFiles {
    Json project;
    /// The stored state's plain values, "key:value", in the order of its fields.
    std::vector<std::string> state_values;
};

/// The values of `after` that differ from those of `before`, as JSON texts, one a line.
void changed_values(const Json& before, const Json& after, std::string& changed) {
    if (before == after)
        return;
    if (before.object() && after.object()) {
        for (const auto& [key, value] : *after.object())
            changed_values(before[key], value, changed);
        return;
    }
    if (before.array() && after.array() && before.items().size() == after.items().size()) {
        for (std::size_t i = 0; i < after.items().size(); ++i)
            changed_values(before.items()[i], after.items()[i], changed);
        return;
    }
    changed += after.text() + "\n";
}

/// What the call changed in the files: the values of the project and of the stored state that differ.
std::string changed_text(const ReplyReadBackFiles& before, const ReplyReadBackFiles& after) {
    std::string changed;
    changed_values(before.project, after.project, changed);
    const std::set<std::string, std::less<>> values_before(before.state_values.begin(), before.state_values.end());
    for (const std::string& value : after.state_values)
        if (!values_before.contains(value))
            changed += value.substr(value.find(':') + 1) + "\n";
    return changed;
}

/// What the project and the settings hold: the project's values by their path in its file, and the stored state's
/// values by their line's key.
using Holdings = std::map<std::string, std::string, std::less<>>;

void add_leaves(const Json& value, const std::string& path, Holdings& held) {
    if (value.object()) {
        for (const auto& [key, member] : *value.object())
            add_leaves(member, path + "." + key, held);
        return;
    }
    if (value.array()) {
        for (std::size_t i = 0; i < value.items().size(); ++i)
            add_leaves(value.items()[i], sformat("{}[{}]", path, i), held);
        return;
    }
    held[path] = value.text();
}

Holdings holdings_of(const ReplyReadBackFiles& files) {
    Holdings held;
    add_leaves(files.project, "project", held);
    // A key that repeats (the same field of several records) is told apart by how often it came before.
    std::map<std::string, int, std::less<>> seen;
    for (const std::string& value : files.state_values) {
        const std::string key = value.substr(0, value.find(':'));
        held[sformat("state.{}#{}", key, seen[key]++)] = value;
    }
    return held;
}

/// What holds otherwise than in `opened`.
Holdings effect_of(const Holdings& opened, const Holdings& after) {
    Holdings effect;
    for (const auto& [path, value] : after)
        if (const auto found = opened.find(path); found == opened.end() || found->second != value)
            effect.emplace(path, value);
    for (const auto& [path, value] : opened)
        if (!after.contains(path))
            effect.emplace(path, "(none)");
    return effect;
}

/// The two calls' arguments as one, or nothing where they give one key two values.
std::optional<std::string> merged_arguments(const std::string& first, const std::string& second) {
    Json::Object members = *Json::parse(first).value().object();
    const Json others = Json::parse(second).value();
    for (const auto& [key, value] : *others.object()) {
        if (const auto found = members.find(key); found != members.end() && found->second != value)
            return std::nullopt;
        members[key] = value;
    }
    return Json(std::move(members)).text();
}

/// Names of drivers and the like, whose digits are no figure of a setting.
std::string without_names(std::string text) {
    static const std::regex names(R"((Driver|HP|Enclosure|Box|Element|Cone|Vent|number|step|Step|of|[Ff]ilter|#) \d+)");
    return std::regex_replace(text, names, "$1 N");
}

struct ReplyReadBack : testing::Test, MeasuredTwoWay {
    /// All that the reading tools say of the project and the settings now.
    std::string everything_read() {
        std::string read;
        for (const auto& [tool, arguments] : readers) {
            const Reply reply = call(tool, arguments);
            read += (reply ? *reply : reply.error()) + "\n";
        }
        return read;
    }

    ReplyReadBackFiles files() {
        project::Project settled = project;
        for (project::Driver& driver : settled.speakers)
            driver = project::without_results(driver);
        ReplyReadBackFiles written{Json::parse(records::to_json(settled).value()).value(), {}};
        static const std::regex plain_value(R"((\w+):([^,()\[\]]*))");
        const std::string state = app::write_korvel_app_state(stored()).value_or("");
        for (std::sregex_iterator found(state.begin(), state.end(), plain_value), end; found != end; ++found)
            written.state_values.push_back(found->str());
        return written;
    }

    /// What is held for this run only, and shown by no reading tool while a table is connected: the baud rate of the
    /// next connection to a GRBL board.
    std::string run_time_state() const { return sformat("\n{}\n", rotation_table.grbl_baud); }

    /// What the reading tools of the settings say, which read nothing that is being computed.
    std::string settings_read() {
        std::string read;
        for (const std::string_view tool : {"get_preferences", "get_audio_setup", "get_turntable"}) {
            const Reply reply = call(tool);
            read += (reply ? *reply : reply.error()) + "\n";
        }
        return read;
    }

    /// What `tool` answers to `arguments` with its "1e9" far past either end of its range, the project opened again
    /// after each call: the refusals, one a line.
    std::string refusals_far_past(std::string_view tool, const std::string& arguments) {
        std::string refusals;
        for (const std::string_view far : {"-1e9", "1e9"}) {
            const Reply reply =
                call(tool, arguments_of(Case{std::string(tool), replace_all(arguments, "1e9", far), {}}));
            reopen();
            if (!reply)
                refusals += reply.error() + "\n";
        }
        return refusals;
    }

    std::size_t answered = 0;
    /// The settings that each call starts from, as the project it starts from is `opened`.
    project::Settings opened_settings = settings;
    bool answered_last = false; ///< Whether the last call was answered rather than refused.

    /// The faults of one call, empty when its reply states what is held.
    std::vector<std::string> faults_of(const Case& edit);
};

std::vector<std::string> ReplyReadBack::faults_of(const Case& edit) {
    reopen();
    settings = opened_settings;
    const ReplyReadBackFiles before = files();
    Reply reply = call(edit.tool, arguments_of(edit));
    if (!reply && reply.error().starts_with("asked: "))
        reply = allow();
    answered_last = bool(reply);
    if (!reply)
        return {};
    ++answered;
    const project::Project held = project;
    const std::string held_settings = settings_read();
    run_until_at_rest();
    std::vector<std::string> faults;
    if (!same_settings(held, project) || !same_view(held, project))
        faults.push_back("the project moved on after the reply: " + differing_fields(held, project));
    if (const std::string now = settings_read(); now != held_settings)
        faults.push_back(sformat("the settings moved on after the reply: from\n{}\nto\n{}", held_settings, now));
    // What the project and the settings hold, as the reading tools tell it and as the files changed; the reply's own
    // account of the state, read once it was done, counts too where nothing moved on after it.
    const std::string body = faults.empty() ? reply->substr(what_was_done(*reply).size()) : std::string();
    std::vector<Figure> held_figures = figures_in(without_names(everything_read() + body));
    std::ranges::move(figures_in(changed_text(before, files()) + run_time_state(), true),
                      std::back_inserter(held_figures));
    // A figure that the reply repeats from the call is one that the call asked for: it must be one that is held.
    // A figure named by its key ("taps 1025: ...") or turned down ("8, not 7") quotes the call, and the words about it
    // say what is held.
    const std::vector<Figure> asked = figures_in(arguments_of(edit));
    const std::string done = without_names(what_was_done(*reply));
    const Json arguments = Json::parse(arguments_of(edit)).value_or(Json());
    const auto quotes_the_call = [&](const Figure& stated) {
        if (done.contains(sformat(", not {}", stated.text)))
            return true;
        return std::ranges::any_of(*arguments.object(), [&](const auto& member) {
            return done.contains(sformat("{} {}:", member.first, stated.text));
        });
    };
    for (const Figure& stated : figures_in(done)) {
        const auto same = [&](const Figure& other) { return may_be_same(stated, other); };
        if (std::ranges::any_of(asked, same) && std::ranges::none_of(held_figures, same) && !quotes_the_call(stated))
            faults.push_back(sformat("states {} as asked, which is not held", stated.text));
    }
    if (!faults.empty())
        faults.push_back("replied: " + what_was_done(*reply));
    return faults;
}

/// The tools are walked in this many shares, each its own test, so that ctest runs them side by side.
constexpr int shares = 12;

/// Under a sanitizer every third call of each tool is made.
constexpr std::size_t call_stride = testing_support::under_sanitizer ? 3 : 1;

std::vector<const Tool*> walked_tools(int share) {
    std::vector<const Tool*> tools;
    int place = 0;
    for (const Tool& tool : tool_table())
        if (changes_the_project(tool) && !not_walked.contains(tool.name) && place++ % shares == share)
            tools.push_back(&tool);
    return tools;
}

/// The project as made, kept tuned (its delays aligned and its gains levelled after every change), or made for the
/// amplifier module, whose limits clamp more, or with the woofer's near-field splice applied in an enclosure, which
/// edits of the enclosure and the measurements splice again.
enum class Tuning { AsMade, KeptTuned, ForTheAmplifier, Spliced };

class ReplyReadBackOfAShare : public ReplyReadBack, public testing::WithParamInterface<std::tuple<Tuning, int>> {};

TEST_P(ReplyReadBackOfAShare, EveryReplyStatesWhatIsHeldOnceDone) {
    const auto [tuning, share] = GetParam();
    if (tuning == Tuning::KeptTuned) {
        ok("set_project", R"({"auto_level":true,"auto_align_delays":true})");
        run_until_at_rest();
        opened = project;
    }
    if (tuning == Tuning::ForTheAmplifier) {
        project::Project amplified = opened;
        amplified.mode = project::HypexFusionAmp{project::DeviceModel::FA252, project::FirPosition::Output};
        amplified.fs_idx = 3;
        open(std::move(amplified));
        opened = project;
    }
    if (tuning == Tuning::Spliced) {
        project::Project spliced = opened;
        app::splice_one_captured_cone(spliced.speakers[0]);
        open(std::move(spliced));
        ok("set_enclosure", R"({"enclosure":"new","drivers":[1,2],"name":"Box"})");
        EXPECT_THAT(ok("set_nearfield_splice", R"({"driver":1,"action":"apply"})"),
                    testing::HasSubstr("Measurements spliced: 3 of 3."));
        run_until_at_rest();
        opened = project;
    }
    opened_settings = settings;
    const Refusal refusal = [this](std::string_view tool, const std::string& arguments) {
        return refusals_far_past(tool, arguments);
    };
    std::size_t calls = 0;
    for (const Tool* tool : walked_tools(share)) {
        std::vector<Case> cases = property_cases(*tool, refusal, Spread::Whole);
        for (const auto& [name, arguments] : whole_edits())
            if (name == tool->name)
                cases.push_back({std::string(name), std::string(arguments), {}});
        for (std::size_t i = 0; i < cases.size(); i += call_stride) {
            const Case& edit = cases[i];
            ++calls;
            const std::vector<std::string> faults = faults_of(edit);
            if (faults.empty())
                continue;
            ADD_FAILURE() << edit.tool << " " << arguments_of(edit) << "\n  " << join(faults, "\n  ");
        }
    }
    // The generator reaches the edits, not only their refusals.
    EXPECT_GT(answered, calls / 10) << "of " << calls << " calls";
    RecordProperty("calls", int(calls));
    RecordProperty("answered", int(answered));
}

/// Two arguments of a tool, each of which changes something alone, given at once: the reply states what is held, as
/// above, and neither is ignored, so that what each changes alone, and the other does not touch, holds as it alone
/// leaves it.
class PairsOfAShare : public ReplyReadBack, public testing::WithParamInterface<int> {};

TEST_P(PairsOfAShare, NoArgumentIsIgnoredBesideAnother) {
    const int share = GetParam();
    const Refusal refusal = [this](std::string_view tool, const std::string& arguments) {
        return refusals_far_past(tool, arguments);
    };
    reopen();
    settings = opened_settings;
    const Holdings opened_holdings = holdings_of(files());
    std::size_t pairs = 0;
    for (const Tool* tool : walked_tools(share)) {
        // One value of each property, the first the generator gives, where it changes something alone.
        std::vector<std::pair<Case, Holdings>> singles;
        std::set<std::string, std::less<>> properties;
        for (const Case& edit : property_cases(*tool, refusal, Spread::Inside)) {
            if (!properties.insert(edit.property).second)
                continue;
            faults_of(edit);
            Holdings effect = effect_of(opened_holdings, holdings_of(files()));
            if (!effect.empty())
                singles.emplace_back(edit, std::move(effect));
        }
        for (std::size_t i = 0; i < singles.size(); ++i)
            for (std::size_t j = i + 1; j < singles.size(); ++j) {
                const auto& [first, first_effect] = singles[i];
                const auto& [second, second_effect] = singles[j];
                const std::optional<std::string> arguments =
                    merged_arguments(arguments_of(first), arguments_of(second));
                if (!arguments)
                    continue;
                const Case both{std::string(tool->name), *arguments, {}};
                std::vector<std::string> faults = faults_of(both);
                if (answered_last) {
                    ++pairs;
                    const Holdings together = effect_of(opened_holdings, holdings_of(files()));
                    // An effect of one that the other does not touch may take in the other's (a copy to every
                    // driver copies the new value): it is ignored only where it is not there at all.
                    for (const auto& [alone, other] :
                         {std::pair(&first_effect, &second_effect), std::pair(&second_effect, &first_effect)})
                        for (const auto& [path, value] : *alone)
                            if (!other->contains(path) && !together.contains(path))
                                faults.push_back(sformat(
                                    "ignores an argument: {} holds as opened, where it alone leaves {}", path, value));
                }
                if (!faults.empty())
                    ADD_FAILURE() << tool->name << " " << *arguments << "\n  " << join(faults, "\n  ");
            }
    }
    RecordProperty("pairs", int(pairs));
}

INSTANTIATE_TEST_SUITE_P(ToolShares, ReplyReadBackOfAShare,
                         testing::Combine(testing::Values(Tuning::AsMade, Tuning::KeptTuned, Tuning::ForTheAmplifier,
                                                          Tuning::Spliced),
                                          testing::Range(0, shares)));

INSTANTIATE_TEST_SUITE_P(ToolShares, PairsOfAShare, testing::Range(0, shares));

} // namespace
} // namespace korvel::agent
