#include "agent/tests/support/assistant_app.h"
#include "agent/tool_table.h"
#include "app/history/snapshot_manager.h"
#include "app/history/undo.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"
#include "project/tables.h"
#include "records/compare.h"
#include "records/json.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <regex>
#include <set>

namespace korvel::agent {
namespace {

using project::Project;
using testing::HasSubstr;

/// The tools that change something other than the project's records, or replace the project whole: they take no undo
/// step of their own edit, and have tests of their own.
const std::set<std::string_view, std::less<>> not_edits = {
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

/// Edits of lists and of the measurements, whose arguments no field's kind gives; "{wav}" is a file to import.
constexpr std::pair<std::string_view, std::string_view> whole_edits[] = {
    {"set_iir", R"({"driver": 1, "action": "add", "type": "peaking", "freq_hz": 1000, "gain_db": -3, "q": 2})"},
    {"set_driver_geometry", R"({"driver": 1, "radiators": [{"kind": "vent", "sd_cm2": 30}]})"},
    {"set_target_curve", R"({"driver": 1, "of": "fir", "preset": "harman"})"},
    {"set_enclosure", R"({"enclosure": "new", "drivers": [1]})"},
    {"import_measurements", R"({"driver": 1, "files": ["{wav}"]})"},
    {"complete_by_symmetry", R"({"driver": 1, "plane": "h"})"},
    {"delete_measurement", R"({"driver": 1, "angle": 30})"},
    {"set_project", R"({"sample_rate_hz": 96000})"},
    {"set_project", R"({"sample_rate_hz": 48000})"},
    {"set_project", R"({"fir_taps": 2048})"},
    {"set_project", R"({"global_fir_taps": 2048})"},
    {"link_crossover", R"({"driver": 1, "side": "low_pass", "action": "unlink"})"},
    {"link_crossover", R"({"driver": 1, "side": "low_pass", "action": "link", "with_driver": 2})"},
    {"link_crossover", R"({"driver": 1, "side": "low_pass", "action": "unshare", "setting": "freq"})"},
    {"auto_eq", R"({"driver": 1})"},
    {"set_driver", R"({"driver": 1, "enabled": true})"},
    {"set_driver", R"({"driver": 2, "enabled": true, "delay_ms": 0.5, "gain_db": 3})"},
    {"auto_align", "{}"},
    {"auto_level", "{}"},
    {"edit_drivers", R"({"action": "move", "driver": 2, "to_position": 1})"},
    {"edit_drivers", R"({"action": "solo", "driver": 1})"},
    {"edit_drivers", R"({"action": "enable_all"})"},
    {"edit_drivers", R"({"action": "add", "name": "Mid"})"},
    {"edit_drivers", R"({"action": "copy_parameters", "driver": 1, "to": [3]})"},
    {"edit_drivers", R"({"action": "remove", "driver": 3})"},
};

/// The tools whose `driver` names one driver's own setting among the whole project's: the generator gives it none.
const std::set<std::string_view, std::less<>> without_context = {"set_project"};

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
        if (!without_context.contains(tool.name) &&
            std::ranges::find(tool.fields, context, &Field::key) != tool.fields.end())
            arguments += sformat(R"("{}":{},)", context, given);
    return arguments + sformat(R"("{}":{}}})", key, value);
}

bool is_context(std::string_view key) {
    return std::ranges::find(context_arguments, key, &std::pair<std::string_view, std::string_view>::first) !=
           std::end(context_arguments);
}

/// Two values of a number, a third and two thirds into the range that its description gives ("-100 to 1000"), or 1
/// and 2 where it gives none; whole for a whole number.
std::array<double, 2> two_numbers(const Field& field) {
    static const std::regex range(R"((-?[0-9]+(?:\.[0-9]+)?)\s*(?:to|–|and)\s*(-?[0-9]+(?:\.[0-9]+)?))");
    const std::string description(field.description);
    std::smatch found;
    if (!std::regex_search(description, found, range))
        return {1, 2};
    const double low = std::stod(found[1].str()), high = std::stod(found[2].str());
    const bool whole = field.kind.base != Kind::Base::Number;
    const auto at = [&](double fraction) {
        const double value = low + fraction * (high - low);
        return whole ? std::round(value) : std::round(value * 1000) / 1000;
    };
    return {at(1.0 / 3), at(2.0 / 3)};
}

bool is_number(const Field& field) {
    using enum Kind::Base;
    return field.kind.array_depth == 0 &&
           (field.kind.base == Number || field.kind.base == Whole || field.kind.base == U8 || field.kind.base == U16 ||
            field.kind.base == U32 || field.kind.base == I32);
}

/// Every property of every editing tool that takes two or more values, each given both ways.
std::vector<Case> edit_cases() {
    std::vector<Case> cases;
    for (const Tool& tool : tool_table()) {
        if (!changes_the_project(tool) || not_edits.contains(tool.name))
            continue;
        for (const Field& field : tool.fields) {
            if (is_context(field.key))
                continue;
            if (field.kind.base == Kind::Base::Boolean && field.kind.array_depth == 0)
                for (const std::string_view value : {"true", "false"})
                    cases.push_back({std::string(tool.name), with_context(tool, field.key, value)});
            if (is_number(field))
                for (const double value : two_numbers(field))
                    cases.push_back({std::string(tool.name), with_context(tool, field.key, sformat("{}", value))});
        }
    }
    for (const WordProperty& property : word_properties)
        for (const std::string_view value : property.values)
            cases.push_back({std::string(property.tool),
                             with_context(*find_tool(property.tool), property.key, sformat(R"("{}")", value))});
    for (const auto& [tool, arguments] : whole_edits)
        cases.push_back({std::string(tool), std::string(arguments)});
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

/// Two drivers, the woofer measured on axis and 30° and 60° to one side.
struct UndoSteps : testing::Test, AssistantApp {
    UndoSteps() {
        settings.nearfield_boundary_elements = false;
        // What is left to save is read after each edit, before a save of its own could take it.
        settings.auto_save_enabled = false;
        Project opened = engine::fixtures::two_way();
        const std::vector<engine::AnglePair> directions{{0, 0}, {30, 0}, {60, 0}};
        engine::fixtures::measure_directions(opened.speakers[0], directions,
                                             [](engine::AnglePair) { return engine::fixtures::pulse(100); });
        open(std::move(opened));
        EXPECT_TRUE(io::write_wav_file(folder / "w_H45.wav", engine::fixtures::pulse(100), {48000}));
    }

    std::string arguments_of(const Case& edit) const {
        std::string arguments = edit.arguments;
        if (const std::size_t at = arguments.find("{wav}"); at != std::string::npos)
            arguments.replace(at, 5, (folder / "w_H45.wav").string());
        return arguments;
    }
};

TEST_F(UndoSteps, EveryEditOfEveryToolIsOneStepThatUndoAndRedoGiveBackWhole) {
    std::size_t edit_count = 0;
    std::set<std::string, std::less<>> edited_tools;
    const std::string file = sformat(R"({{"path":"{}"}})", folder / "edited.kvl");
    for (const Case& edit : edit_cases()) {
        SCOPED_TRACE(sformat("{} {}", edit.tool, edit.arguments));
        const Project before = project;
        const std::size_t steps = history.undo_steps();
        const Reply reply = call(edit.tool, arguments_of(edit));
        run_until_at_rest();
        if (!reply || same_settings(project, before)) {
            EXPECT_TRUE(same_settings(project, before)) << differing_fields(before, project);
            EXPECT_EQ(history.undo_steps(), steps);
            continue;
        }
        ++edit_count;
        edited_tools.insert(edit.tool);
        const Project after = project;
        EXPECT_EQ(history.undo_steps(), std::min(steps + 1, app::SnapshotManager::max_history));
        EXPECT_THAT(ok("get_project"), HasSubstr("- Unsaved changes: yes\n")) << "an edit leaves something to save";
        EXPECT_TRUE(edits.project_dirty) << "and something for the automatic save to take";
        EXPECT_THAT(ok("undo"), HasSubstr("Undone."));
        run_until_at_rest();
        EXPECT_TRUE(same_settings(project, before)) << "undo left: " << differing_fields(before, project);
        EXPECT_THAT(ok("redo"), HasSubstr("Redone."));
        run_until_at_rest();
        EXPECT_TRUE(same_settings(project, after)) << "redo left: " << differing_fields(after, project);
        // What the edit left is what the file keeps.
        ok("save_project", file);
        ok("open_project", file);
        EXPECT_TRUE(same_settings(project, after)) << "reopened: " << differing_fields(after, project);
    }
    // The generator reaches the tools' edits, not only their refusals, and each of the measurements' edits.
    EXPECT_GE(edit_count, 100u);
    for (const Tool& tool : tool_table())
        if (changes_the_project(tool) && !not_edits.contains(tool.name)) {
            EXPECT_TRUE(edited_tools.contains(tool.name)) << tool.name << " made no edit";
        }
}

} // namespace
} // namespace korvel::agent
