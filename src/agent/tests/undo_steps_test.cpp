#include "agent/tests/support/assistant_app.h"
#include "agent/tool_table.h"
#include "app/history/undo.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/tables.h"
#include "records/compare.h"
#include "records/json.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <set>

namespace korvel::agent {
namespace {

using project::Project;
using testing::HasSubstr;

/// The tools that change something other than the project's records, or replace the project whole: they take no undo
/// step of their own edit, and have tests of their own.
const std::set<std::string_view, std::less<>> not_edits = {
    "auto_align", // A tuning, whose own tests undo it.
    "auto_eq",
    "auto_level",
    "complete_by_symmetry",
    "delete_measurement",
    "dsp3_clone",
    "dsp3_connect",
    "dsp3_identify",
    "dsp3_input_eq",
    "dsp3_limiter",
    "dsp3_live",
    "dsp3_reset_presets",
    "dsp3_routing",
    "dsp3_settings",
    "dsp3_upload",
    "export",
    "export_hfd",
    "export_iir",
    "export_measurement",
    "export_report",
    "export_total_ir",
    "halt_turntable",
    "import_measurements",
    "import_mic_calibration",
    "measure",
    "measure_soundcard_calibration",
    "measure_turntable",
    "move_turntable",
    "new_project",
    "open_project",
    "redo",
    "save_project",
    "set_audio_setup",
    "set_preferences",
    "set_turntable",
    "show_window",
    "undo",
};

/// The arguments that name what a tool edits, for the tools that take them.
constexpr std::pair<std::string_view, std::string_view> context_arguments[] = {
    {"driver", "1"}, {"side", R"("lp")"}, {"of", R"("fir")"}};

/// Properties given as words, with two of their values each.
struct WordProperty {
    std::string_view tool;
    std::string_view key;
    std::string_view values[2];
};

constexpr WordProperty word_properties[] = {
    {"set_project", "peq_q", {"rew", "cookbook"}},
    {"set_crossover", "type", {"butterworth", "linkwitz-riley"}},
    {"set_view", "smoothing", {"1/3", "none"}},
};

/// One call of the generator.
struct Case {
    std::string tool;
    std::string arguments;
};

bool changes_the_project(const Tool& tool) {
    return tool.hints != Hints::Read && tool.hints != Hints::ReadOpenWorld;
}

std::string with_context(const Tool& tool, std::string_view key, std::string_view value) {
    std::string arguments = "{";
    for (const auto& [context, given] : context_arguments)
        if (std::ranges::find(tool.fields, context, &Field::key) != tool.fields.end())
            arguments += sformat(R"("{}":{},)", context, given);
    return arguments + sformat(R"("{}":{}}})", key, value);
}

/// Every property of every editing tool that takes two or more values, each given both ways.
std::vector<Case> edit_cases() {
    std::vector<Case> cases;
    for (const Tool& tool : tool_table()) {
        if (!changes_the_project(tool) || not_edits.contains(tool.name))
            continue;
        for (const Field& field : tool.fields)
            if (field.kind.base == Kind::Base::Boolean && field.kind.array_depth == 0)
                for (const std::string_view value : {"true", "false"})
                    cases.push_back({std::string(tool.name), with_context(tool, field.key, value)});
    }
    for (const WordProperty& property : word_properties)
        for (const std::string_view value : property.values)
            cases.push_back({std::string(property.tool),
                             with_context(*find_tool(property.tool), property.key, sformat(R"("{}")", value))});
    return cases;
}

/// The keys of the project file whose values differ, with a driver's as "speakers[i].key".
std::string differing_fields(const Project& a, const Project& b) {
    const auto fields = [](const Project& project) {
        Project settled = project;
        for (project::Driver& driver : settled.speakers)
            driver = project::without_results(driver);
        return Json::parse(records::to_json(settled).value()).value();
    };
    const Json left = fields(a);
    const Json right = fields(b);
    std::string names;
    for (const auto& [key, value] : *left.object()) {
        if (key != "speakers") {
            if (value != right[key])
                names += key + " ";
            continue;
        }
        const std::span<const Json> others = right[key].items();
        for (std::size_t i = 0; i < value.items().size() && i < others.size(); ++i)
            for (const auto& [driver_key, driver_value] : *value.items()[i].object())
                if (driver_value != others[i][driver_key])
                    names += sformat("speakers[{}].{} ", i, driver_key);
    }
    return names;
}

/// What the user set: neither the views nor what is computed from the settings.
bool same_settings(const Project& a, const Project& b) {
    return records::equal(a, b, {.roles = records::Role::Setting, .nan_equal = true, .buffers_by_content = true});
}

struct UndoSteps : testing::Test, AssistantApp {
    UndoSteps() { open(engine::fixtures::two_way()); }
};

TEST_F(UndoSteps, EveryEditOfEveryToolIsOneStepThatUndoAndRedoGiveBackWhole) {
    std::size_t edits = 0;
    for (const Case& edit : edit_cases()) {
        SCOPED_TRACE(sformat("{} {}", edit.tool, edit.arguments));
        const Project before = project;
        const std::size_t steps = history.undo_steps();
        const Reply reply = call(edit.tool, edit.arguments);
        run_until_at_rest();
        if (!reply || same_settings(project, before)) {
            EXPECT_TRUE(same_settings(project, before)) << differing_fields(before, project);
            EXPECT_EQ(history.undo_steps(), steps);
            continue;
        }
        ++edits;
        const Project after = project;
        EXPECT_EQ(history.undo_steps(), steps + 1);
        EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
        run_until_at_rest();
        EXPECT_TRUE(same_settings(project, before)) << "undo left: " << differing_fields(before, project);
        EXPECT_THAT(ok("redo"), HasSubstr("Redone."));
        run_until_at_rest();
        EXPECT_TRUE(same_settings(project, after)) << "redo left: " << differing_fields(after, project);
    }
    // The generator reaches the tools' edits, not only their refusals.
    EXPECT_GE(edits, 25u);

    // What the edits left is what the file keeps.
    const Project edited = project;
    const std::string file = sformat(R"({{"path":"{}"}})", folder / "edited.kvl");
    ok("save_project", file);
    ok("open_project", file);
    EXPECT_TRUE(same_settings(project, edited)) << "reopened: " << differing_fields(edited, project);
}

} // namespace
} // namespace korvel::agent
