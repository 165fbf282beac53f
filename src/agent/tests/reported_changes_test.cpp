#include "agent/editing/editing_tools.h"
#include "agent/measurements/geometry_tools.h"
#include "agent/measurements/measurement_tools.h"
#include "agent/measurements/splice_tools.h"
#include "agent/tests/support/slice_rig.h"
#include "agent/views/view_tools.h"
#include "app/analysis_windows.h"
#include "app/driver_companion.h"
#include "app/driver_list.h"
#include "app/dsp3/dsp3_manager.h"
#include "app/exports/export_dialogs.h"
#include "app/file_reading.h"
#include "app/frame_requests.h"
#include "app/graph_view.h"
#include "app/measurements/ir_session.h"
#include "app/project_files/saving.h"
#include "app/rotation_table/table_state.h"
#include "app/splice/splice_windows.h"
#include "app/state/app_state.h"
#include "app/state/graph_state.h"
#include "app/state/window_state.h"
#include "app/tests/support/curve_inputs.h"
#include "app/tests/support/finish_reading.h"
#include "audio/tests/support/virtual_backend.h"
#include "capture/audio_manager.h"
#include "engine/tests/support/loudspeakers.h"
#include "io/wav.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>

/// Every tool that edits the project says what it changed, so that the commit raises the recompute that the edit
/// needs and no other: checked against what the engine's jobs read, before and after each call.
namespace korvel::agent {
namespace {

namespace fixtures = engine::fixtures;
using app::CurveInputs;
using project::Change;

bool has(const Change& change, const Change& part) {
    return project::has_any(change, part);
}

/// The parts that a change names, for a message.
std::string parts_of(const Change& change) {
    static const std::array<std::pair<Change, const char*>, 7> names{{{Change::Filters, "Filters"},
                                                                      {Change::Processing, "Processing"},
                                                                      {Change::Geometry, "Geometry"},
                                                                      {Change::Drivers, "Drivers"},
                                                                      {Change::Directivity, "Directivity"},
                                                                      {Change::Measurements, "Measurements"},
                                                                      {Change::Refresh, "Refresh"}}};
    std::string text;
    for (const auto& [part, name] : names)
        if (has(change, part))
            text += text.empty() ? name : std::string("|") + name;
    return text.empty() ? "None" : text;
}

/// A two-way loudspeaker whose woofer is measured at 30° and 60° on one side, with every part of the application
/// that the families of editing tools take in their slices, and a microphone calibration to choose.
struct Workbench : SliceRig {
    Workbench() : Workbench(opened()) {}
    explicit Workbench(project::Project project) : SliceRig(std::move(project)) {
        settings.mic_calibrations.push_back({.name = "Flat",
                                             .sens_factor_db = -2.0,
                                             .frequency_error_pairs = dsp::Curve{{20.0, 1.0}, {20000.0, -1.0}}});
    }

    /// The tweeter is 3 dB too loud, and the drivers are aligned.
    static project::Project opened() {
        project::Project project = fixtures::two_way();
        project.speakers[1].gain = 3;
        const std::vector<engine::AnglePair> directions{{0, 0}, {30, 0}, {60, 0}};
        fixtures::measure_directions(project.speakers[0], directions,
                                     [](engine::AnglePair) { return fixtures::pulse(100); });
        return project;
    }

    EditingToolsSlice editing() {
        return {.project = project,
                .settings = settings,
                .engine = engine,
                .toasts = toasts,
                .session = session,
                .file = file,
                .commits = commits(),
                .remove_driver = [this](std::size_t index) { return app::remove_driver(driver_list(), index); },
                .move_driver = [this](std::size_t from,
                                      std::size_t to) { return app::move_driver_to(driver_list(), from, to); },
                .finish_queued_saves = [] {},
                .save = [] { return PhraseStatus(fail(Phrase::same("The workbench has no file."))); },
                .start_new_project = [](const project::ProjectMode&) {}};
    }

    ChangeSlice geometry() {
        return {
            .project = project, .engine = engine, .toasts = toasts, .project_file = project_file, .commits = commits()};
    }

    MeasurementToolsSlice measurements() {
        return {.project = project,
                .settings = settings,
                .engine = engine,
                .audio = audio,
                .windows = windows,
                .ir_sessions = ir_sessions,
                .toasts = toasts,
                .reading = reading,
                .wake_up = wake_up,
                .project_file = project_file,
                .commits = commits(),
                .open_driver_ir_window = [](std::size_t) {}};
    }

    SpliceToolsSlice splices() {
        return {.project = project,
                .settings = settings,
                .engine = engine,
                .toasts = toasts,
                .wake_up = wake_up,
                .windows = splice_windows,
                .finished_splices = CommitRig::editing.finished_splices,
                .project_file = project_file,
                .commits = commits()};
    }

    ViewToolsSlice views() {
        return {.project = project,
                .settings = settings,
                .graph_state = graph_state,
                .windows = windows,
                .analysis_windows = analysis_windows,
                .dsp3 = dsp3,
                .exports = exports,
                .rotation_table = rotation_table,
                .engine = engine,
                .clock = clock,
                .report = commits().report,
                .open_driver_ir_window = [](std::size_t) {},
                .open_directivity_window = [] { return false; }};
    }

    /// The tool of a family, called with the family's slice, as the table calls it; nothing if it is not the
    /// family's.
    template <class Slice>
    std::optional<Reply> call_in(const std::vector<ToolOf<Slice>>& family, Slice (Workbench::*bind)(),
                                 std::string_view name, std::string_view arguments) {
        const auto tool = std::ranges::find(family, name, &ToolOf<Slice>::name);
        if (tool == family.end())
            return std::nullopt;
        const Result<Json> params = SliceRig::arguments(*tool, arguments);
        if (!params)
            return fail(params.error());
        ToolOutcome outcome = tool->handler(ToolCallOf<Slice>{(this->*bind)(), client, *params});
        // Files are read off the interface's thread, and land at the start of a frame.
        if (reading.busy())
            app::finish_reading(reading, frames, toasts);
        return follow(std::move(outcome));
    }

    Reply call(std::string_view name, std::string_view arguments) {
        using Caller = std::optional<Reply> (Workbench::*)(std::string_view, std::string_view);
        for (const Caller family :
             std::array<Caller, 5>{&Workbench::call_editing, &Workbench::call_geometry, &Workbench::call_measurements,
                                   &Workbench::call_splices, &Workbench::call_views}) {
            if (std::optional<Reply> reply = (this->*family)(name, arguments))
                return std::move(*reply);
        }
        throw std::invalid_argument("no family has the tool " + std::string(name));
    }

    std::optional<Reply> call_editing(std::string_view name, std::string_view arguments) {
        return call_in(editing_tools(), &Workbench::editing, name, arguments);
    }
    std::optional<Reply> call_geometry(std::string_view name, std::string_view arguments) {
        return call_in(geometry_tools(), &Workbench::geometry, name, arguments);
    }
    std::optional<Reply> call_measurements(std::string_view name, std::string_view arguments) {
        return call_in(measurement_tools(), &Workbench::measurements, name, arguments);
    }
    std::optional<Reply> call_splices(std::string_view name, std::string_view arguments) {
        return call_in(splice_tools(), &Workbench::splices, name, arguments);
    }
    std::optional<Reply> call_views(std::string_view name, std::string_view arguments) {
        return call_in(view_tools(), &Workbench::views, name, arguments);
    }

    const std::string client = "Claude";
    testing_support::TemporaryFolder folder;
    std::optional<std::filesystem::path> project_file;
    app::Dsp3ManagerState dsp3;
    app::ExportDialogs exports;
    app::RotationTableState rotation_table;
    app::IrSessions ir_sessions{companions};
    app::SpliceWindows splice_windows{companions};
    capture::AudioManager audio{settings.audio_settings, std::make_shared<audio::VirtualBackend>(), clock};
    app::FileReading reading;
};

/// Tools of these families that change the project without reporting it: they put another project in place, whose
/// installation asks for the recompute, or open a window.
const std::set<std::string_view> not_edits{"new_project", "show_window"};

using AskKind = project::AutoEqAsk::Kind;

/// A call of each kind of edit that each tool makes, with arguments that it takes, in a Room Calibration project for
/// the settings of one, after a call that makes what it edits, and the Auto EQ runs that it asks for.
struct Call {
    std::string_view tool;
    std::string_view arguments;
    std::string_view setup_tool = {};
    std::string_view setup_arguments = {};
    bool room = false;
    std::vector<project::AutoEqAsk> auto_eq_asks = {};
};

/// Mounts both drivers in the enclosure "Box".
constexpr std::string_view boxed = R"({"enclosure": "new", "drivers": [1, 2], "name": "Box"})";

const Call calls[] = {
    {"auto_align", "{}"},
    {"auto_level", "{}"},
    {"auto_eq", R"({"driver": 1})", {}, {}, false, {{.kind = AskKind::Now, .driver = 0}}},
    {"edit_drivers", R"({"action": "add", "name": "Mid"})"},
    {"edit_drivers", R"({"action": "remove", "driver": 2})", {}, {}, false, {{.kind = AskKind::Reset}}},
    {"edit_drivers", R"({"action": "move", "driver": 1, "to_position": 2})", {}, {}, false, {{.kind = AskKind::Reset}}},
    {"edit_drivers", R"({"action": "solo", "driver": 1})"},
    {"edit_drivers", R"({"action": "copy_parameters", "driver": 1, "to": [2]})"},
    {"edit_drivers", R"({"action": "copy_parameters", "driver": 2, "to": [1]})"},
    {"link_crossover", R"({"driver": 1, "side": "lp", "action": "link", "with_driver": 2})"},
    {"set_auto_eq", R"({"driver": 1, "max_filters": 3})"},
    {"set_auto_eq", R"({"driver": "global", "room_modes": true})", {}, {}, true, {{.kind = AskKind::RoomModes}}},
    {"set_correction", R"({"driver": "global", "export_padding": 500})"},
    {"set_crossover", R"({"driver": 1, "side": "low_pass", "freq_hz": 2500})"},
    {"set_crossover", R"({"driver": 1, "side": "low_pass", "enabled": true})"},
    {"set_driver", R"({"driver": 2, "gain_db": -9})"},
    {"set_driver", R"({"driver": 2, "enabled": false})"},
    {"set_driver", R"({"driver": 1, "name": "Woofer"})"},
    {"set_driver", R"({"driver": 1, "notes": "sealed box"})"},
    {"set_iir", R"({"driver": 1, "action": "add", "type": "butterworth", "pass": "hp", "freq_hz": 100, "order": 2})"},
    {"set_project", R"({"fir_taps": 2048})"},
    {"set_project", R"({"sample_rate_hz": 96000})"},
    {"set_project", R"({"export_padding": 300})"},
    {"set_project", R"({"global_fir_taps": 4096})"},
    {"set_project", R"({"per_driver_taps": true})"},
    {"set_project", R"({"fir_taps": 1024, "driver": 2})", "set_project", R"({"per_driver_taps": true})"},
    {"set_project", R"({"auto_level": false})"},
    {"set_project", R"({"auto_level": true})"},
    {"set_project", R"({"auto_align_delays": true})", "set_driver", R"({"driver": 2, "delay_ms": 0.5})"},
    {"set_project", R"({"legacy_correction_tuning": true})"},
    {"set_project", R"({"peq_q": "rew"})"},
    {"set_project", R"({"room_average": "aligned"})", {}, {}, true},
    {"set_project", R"({"room_shared_phase": false})", {}, {}, true},
    {"set_project", R"({"room_dimensions_m": [6, 4, 2.5]})", {}, {}, true},
    {"set_project", R"({"loudspeaker_distances_m": [1, 0.8, 0.9]})", {}, {}, true},
    {"set_target_curve", R"({"driver": 1, "of": "fir", "preset": "harman"})"},
    {"set_enclosure", R"({"enclosure": "new", "drivers": [1]})"},
    {"set_enclosure", R"({"enclosure": "Box", "name": "Cabinet"})", "set_enclosure", boxed},
    {"set_enclosure", R"({"enclosure": "Box", "shape": {"type": "box", "width_mm": 320}})", "set_enclosure", boxed},
    {"set_enclosure", R"({"enclosure": "Box", "baffle_edge": {"type": "round", "radius_mm": 12}})", "set_enclosure",
     boxed},
    {"set_enclosure", R"({"enclosure": "Box", "reference_point": {"u_mm": 10, "v_mm": 40}})", "set_enclosure", boxed},
    {"set_enclosure", R"({"enclosure": "Box", "aim_driver": 2})", "set_enclosure", boxed},
    {"set_enclosure", R"({"enclosure": "Box", "horizontal_pose": {"axis_depth_mm": 60}})", "set_enclosure", boxed},
    {"set_enclosure", R"({"enclosure": "Box", "placement": {"right_mm": 150}})", "set_enclosure", boxed},
    {"set_enclosure", R"({"enclosure": "Box", "system_reference": true})", "set_enclosure",
     R"({"enclosure": "new", "drivers": [2], "name": "Box"})"},
    {"set_enclosure", R"({"enclosure": "Box", "correct_rotation": false})", "set_enclosure", boxed},
    {"set_enclosure", R"({"enclosure": "Box", "floor_mm": 300})", "set_enclosure", boxed},
    {"set_enclosure", R"({"enclosure": "Box", "drivers": [1, 2]})", "set_enclosure", boxed},
    {"set_enclosure", R"({"calculation_distance_mm": 3000})"},
    {"set_driver_geometry", R"({"driver": 1, "radiators": [{"kind": "vent", "sd_cm2": 30}]})"},
    {"set_driver_geometry", R"({"driver": 2, "enclosure": "Box"})", "set_enclosure",
     R"({"enclosure": "new", "drivers": [1], "name": "Box"})"},
    {"set_driver_geometry", R"({"driver": 1, "timing_rebuilt": true})"},
    {"import_measurements", "import"},
    {"delete_measurement", R"({"driver": 1, "angle": 30})"},
    {"complete_by_symmetry", R"({"driver": 1, "plane": "h"})"},
    {"set_measurement_settings", R"({"driver": 1, "ir_window": true})"},
    {"set_measurement_settings", R"({"driver": 1, "window_action": "auto"})"},
    {"set_measurement_settings", R"({"driver": 1, "window_action": "reset"})", "set_measurement_settings",
     R"({"driver": 1, "window_start_ms": 0.5, "window_stop_ms": 20})"},
    {"set_measurement_settings", R"({"driver": 1, "window_start_ms": 0.5, "window_stop_ms": 20})"},
    {"set_measurement_settings", R"({"driver": 1, "adaptive_window": true})"},
    {"set_measurement_settings", R"({"driver": 1, "delay_compensation_ms": 1})"},
    {"set_measurement_settings", R"({"driver": 1, "auto_detect_delay": true})"},
    {"set_measurement_settings", R"({"driver": 1, "timing_rebuilt": true})"},
    {"set_measurement_settings", R"({"driver": 1, "mic_calibration": "Flat"})"},
    {"set_measurement_settings", R"({"driver": 1, "mic_calibration": "none"})", "set_measurement_settings",
     R"({"driver": 1, "mic_calibration": "Flat"})"},
    {"set_measurement_settings", R"({"driver": 1, "level_offset_db": -6})"},
    {"set_measurement_settings", R"({"driver": 1, "harmonic_window": {"start_ms": -1, "stop_ms": 5}})"},
    {"set_spl_calibration", R"({"driver": 1, "full_scale_spl_db": 120})"},
    {"set_spl_calibration", R"({"driver": 1, "remove": true})", "set_spl_calibration",
     R"({"driver": 1, "full_scale_spl_db": 120})"},
    {"set_spl_calibration", R"({"driver": 1, "show_in_spl": false})", "set_spl_calibration",
     R"({"driver": 1, "full_scale_spl_db": 120})"},
    {"set_spl_calibration", R"({"driver": 1, "apply_to_all": true})", "set_spl_calibration",
     R"({"driver": 1, "full_scale_spl_db": 120})"},
    {"set_nearfield_splice", R"({"driver": 1, "elements": [{"kind": "cone"}]})"},
    {"set_view", R"({"smoothing": "1/3"})"},
    {"set_view", R"({"display_mode": "fir"})"},
};

/// The names of the tools of the walked families that change something.
std::set<std::string_view> editing_tool_names() {
    std::set<std::string_view> names;
    const auto gather = [&](const auto& family) {
        for (const auto& tool : family) {
            if (tool.hints != Hints::Read && tool.hints != Hints::ReadOpenWorld && !not_edits.contains(tool.name))
                names.insert(tool.name);
        }
    };
    gather(editing_tools());
    gather(geometry_tools());
    gather(measurement_tools());
    gather(splice_tools());
    gather(view_tools());
    return names;
}

TEST(ReportedChanges, EveryEditingToolHasACall) {
    std::set<std::string_view> called;
    for (const Call& call : calls)
        called.insert(call.tool);
    EXPECT_EQ(called, editing_tool_names());
}

class ReportedChange : public testing::TestWithParam<Call> {};

TEST_P(ReportedChange, IsWhatTheCurvesAreComputedFrom) {
    Workbench bench(GetParam().room ? fixtures::room({fixtures::pulse(100), fixtures::pulse(100)})
                                    : Workbench::opened());
    if (!GetParam().setup_tool.empty()) {
        const Reply made = bench.call(GetParam().setup_tool, GetParam().setup_arguments);
        ASSERT_TRUE(made) << made.error();
        bench.settle();
        bench.reported = Change::None;
    }
    std::string arguments(GetParam().arguments);
    if (arguments == "import") {
        ASSERT_TRUE(io::write_wav_file(bench.folder / "w_H45.wav", fixtures::pulse(100), {48000}));
        arguments = sformat(R"({{"driver": 1, "files": ["{}"]}})", (bench.folder / "w_H45.wav").string());
    }
    const CurveInputs before(bench.project, bench.settings);

    const Reply reply = bench.call(GetParam().tool, arguments);
    ASSERT_TRUE(reply) << reply.error();
    bench.settle();

    const CurveInputs after(bench.project, bench.settings);
    Change reported = bench.reported;
    EXPECT_EQ(project::has_any(reported, project::edited_parts),
              before.anything_changed(after, bench.project, bench.settings))
        << "reported " << parts_of(reported);
    EXPECT_EQ(has(reported, Change::Geometry), before.geometry_changed(after));
    // The runs asked for go with the change, and the commit has handed them to the engine, which has run them.
    EXPECT_EQ(reported.take_auto_eq_asks(), GetParam().auto_eq_asks);
    EXPECT_TRUE(bench.engine.auto_eq().idle());
    if (before.processing_changed(after)) {
        EXPECT_TRUE(
            project::has_any(reported, Change::Processing | Change::Geometry | Change::Drivers | Change::Directivity))
            << "the measurements came out otherwise";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryEdit, ReportedChange, testing::ValuesIn(calls),
                         [](const testing::TestParamInfo<Call>& call) {
                             return sformat("{}_{}", call.index, call.param.tool);
                         });

} // namespace
} // namespace korvel::agent
