#include "agent/tests/support/generated_calls.h"
#include "agent/tool_table.h"
#include "app/state/app_state.h"
#include "base/unicode.h"
#include "project/project_mode.h"
#include "project/tables.h"
#include "records/json.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <iterator>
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

/// The project's settings, as its file writes them, and the application's stored state, line by line.
struct ReplyReadBackFiles {
    Json project;
    std::set<std::string, std::less<>> state_lines;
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

/// What the call changed in the files: the values of the project that differ, and the lines of the stored state.
std::string changed_text(const ReplyReadBackFiles& before, const ReplyReadBackFiles& after) {
    std::string changed;
    changed_values(before.project, after.project, changed);
    for (const std::string& line : after.state_lines)
        if (!before.state_lines.contains(line))
            changed += line + "\n";
    return changed;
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
        for (const std::string_view line : split(app::write_korvel_app_state(stored()).value_or(""), '\n'))
            written.state_lines.emplace(line);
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

    std::size_t answered = 0;

    /// The faults of one call, empty when its reply states what is held.
    std::vector<std::string> faults_of(const Case& edit);
};

std::vector<std::string> ReplyReadBack::faults_of(const Case& edit) {
    reopen();
    const ReplyReadBackFiles before = files();
    Reply reply = call(edit.tool, arguments_of(edit));
    if (!reply && reply.error().starts_with("asked: "))
        reply = allow();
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

std::vector<const Tool*> walked_tools(int share) {
    std::vector<const Tool*> tools;
    int place = 0;
    for (const Tool& tool : tool_table())
        if (changes_the_project(tool) && !not_walked.contains(tool.name) && place++ % shares == share)
            tools.push_back(&tool);
    return tools;
}

/// The project as made, kept tuned (its delays aligned and its gains levelled after every change), or made for the
/// amplifier module, whose limits clamp more.
enum class Tuning { AsMade, KeptTuned, ForTheAmplifier };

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
    const Refusal refusal = [this](std::string_view tool, const std::string& arguments) {
        std::string refusals;
        for (const std::string_view far : {"-1e9", "1e9"}) {
            const Reply reply =
                call(tool, arguments_of(Case{std::string(tool), replace_all(arguments, "1e9", far), {}}));
            reopen();
            if (!reply)
                refusals += reply.error() + "\n";
        }
        return refusals;
    };
    std::size_t calls = 0;
    for (const Tool* tool : walked_tools(share)) {
        std::vector<Case> cases = property_cases(*tool, refusal, Spread::Whole);
        for (const auto& [name, arguments] : whole_edits())
            if (name == tool->name)
                cases.push_back({std::string(name), std::string(arguments), {}});
        for (const Case& edit : cases) {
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

INSTANTIATE_TEST_SUITE_P(ToolShares, ReplyReadBackOfAShare,
                         testing::Combine(testing::Values(Tuning::AsMade, Tuning::KeptTuned, Tuning::ForTheAmplifier),
                                          testing::Range(0, shares)));

} // namespace
} // namespace korvel::agent
