"""The layer check, run on a small tree of three folders in which a test plants one include."""

import re
import shutil
import subprocess
from pathlib import Path

import pytest

CHECK = Path(__file__).resolve().parents[2] / "scripts" / "check_layers"

FOLDERS = {
    "libs/base": "korvel_library(base)",
    "libs/gui": "korvel_library(gui USES base PACKAGES SDL2)",
    "src/project": "korvel_library(project USES base)",
    "src/engine": "korvel_library(engine USES base)",
    "src/app": "korvel_library(app USES project engine)",
    "src/ui": "korvel_library(ui USES app gui)",
}


def plant(tmp_path: Path, path: str, code: str) -> subprocess.CompletedProcess:
    """The check of the small tree with one file planted: the code on its second line."""
    (tmp_path / "scripts").mkdir(exist_ok=True)
    shutil.copy(CHECK, tmp_path / "scripts" / "check_layers")
    (tmp_path / "CMakeLists.txt").write_text(f"korvel_add_folders({' '.join(FOLDERS)})\n")
    for name, declaration in FOLDERS.items():
        (tmp_path / name).mkdir(parents=True, exist_ok=True)
        (tmp_path / name / "CMakeLists.txt").write_text(declaration + "\n")
    (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
    (tmp_path / path).write_text(f"#include <vector>\n{code}\n")
    return subprocess.run(
        ["/usr/bin/python3", tmp_path / "scripts" / "check_layers"], capture_output=True, text=True, check=False
    )


def check(tmp_path: Path, folder: str, include: str) -> subprocess.CompletedProcess:
    return plant(tmp_path, f"{folder}/planted.cpp", include)


@pytest.mark.parametrize(
    "folder, include",
    [
        ("src/engine", '#include "base/numeric.h"'),
        ("src/engine", "#include <base/numeric.h>"),
        ("libs/gui", "#include <SDL.h>"),
        ("libs/gui", "#include <imgui.h>"),
        ("libs/gui", "#include <ft2build.h>"),
        ("src/engine", "#include <gtest/gtest.h>"),
    ],
)
def test_an_include_along_the_order_passes(tmp_path, folder, include):
    result = check(tmp_path, folder, include)
    assert (result.returncode, result.stdout) == (0, "")


@pytest.mark.parametrize(
    "folder, include, named",
    [
        ("src/engine", '#include "gui/ui.h"', "engine may not use gui"),
        ("src/engine", "#include <gui/ui.h>", "engine may not use gui"),
        ("libs/base", "#  include <engine/engine.h>", "base may not use engine"),
        ("src/engine", "#include <SDL.h>", "<SDL.h>, which only libs/gui may use"),
        ("src/engine", "#include <SDL2/SDL_events.h>", "<SDL2/SDL_events.h>"),
        ("src/engine", '#include "imgui_internal.h"', "<imgui_internal.h>"),
        ("libs/base", "#include <ft2build.h>", "<ft2build.h>"),
        ("src/engine", "#include <GL/gl.h>", "<GL/gl.h>"),
    ],
)
def test_an_include_against_the_order_fails_naming_the_file_and_line(tmp_path, folder, include, named):
    result = check(tmp_path, folder, include)
    assert result.returncode == 1
    assert result.stdout.startswith(f"{folder}/planted.cpp:2: ")
    assert named in result.stdout


def test_the_whole_application_may_not_spread_beyond_the_figures_written_in_the_check(tmp_path):
    check(tmp_path, "src/engine", "")
    script = tmp_path / "scripts" / "check_layers"
    text = script.read_text()
    text = re.sub(r"^MAX_HEADERS_WITH_APP_HANDLE = \d+", "MAX_HEADERS_WITH_APP_HANDLE = 1", text, flags=re.M)
    script.write_text(re.sub(r"^MAX_FILES_INCLUDING_APP = \d+", "MAX_FILES_INCLUDING_APP = 1", text, flags=re.M))

    def plant(path: str, text: str) -> str:
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text(text)
        return subprocess.run(["/usr/bin/python3", script], capture_output=True, text=True, check=False).stdout

    assert plant("src/engine/one.h", "void f(app::KorvelApp& app);\n") == ""
    assert plant("src/engine/tests/two.h", "void g(KorvelApp &app);\n") == "", "the tests do not count"
    assert plant("src/engine/two.h", "void g(const KorvelApp &app);\n").startswith(
        "2 headers declare KorvelApp&, more than 1"
    )
    (tmp_path / "src/engine/two.h").unlink()
    assert plant("src/ui/one.cpp", '#include "app/korvel_app.h"\n') == ""
    assert plant("src/ui/two.cpp", '#  include <app/korvel_app.h>\n').startswith(
        "2 files include app/korvel_app.h, more than 1"
    )


@pytest.mark.parametrize(
    "code, faulty_lines",
    [
        ('auto u = "http://x"; p.need_update = true;', [2]),
        ('auto s = "a\\"//"; p.need_update = true;', [2]),
        ("char c = '/'; p.need_update = true;", [2]),
        ("char c = '\\''; p.need_update = true; // it's", [2]),
        ("int n = 1'000; p.need_update = true; // it's", [2]),
        ('auto r = R"x(//)" )x"; p.need_update = true;', [2]),
        ('auto r = u8R"(\n//)"; p.need_update = true;', [3]),
        ("/* one\ntwo */ p.need_update = true;", [3]),
        ("// p.need_update = true;", []),
        ("/* p.need_update = true; */", []),
        ("int n = 1; // \"\np.need_update = true;", [3]),
    ],
)
def test_code_after_a_literal_or_a_comment_is_read_and_the_comment_is_not(tmp_path, code, faulty_lines):
    result = check(tmp_path, "src/engine", code)
    found = [int(line) for line in re.findall(r"^src/engine/planted\.cpp:(\d+): names a recompute flag", result.stdout, re.M)]
    assert found == faulty_lines, result.stdout


FLAG = "names a recompute flag, which only src/app/commit.cpp raises"
MARK = "names the driver's mark_changed outside src/engine, src/project/drivers_landing.cpp, src/app/commit.cpp"
RECOMPUTE = "asks for a recompute past the commit"
AUTO_EQ = "writes the engine's Auto EQ queue"
SPLICED = "writes what a splice's application computed"
FOUND = "writes what the spectrogram's work found outside"


@pytest.mark.parametrize(
    "path, code, named",
    [
        # The recompute flags: named only by the commit, declared once, and stored in one row of the project file.
        ("src/app/edits.cpp", "p.need_update = true;", FLAG),
        ("src/main.cpp", "p.need_refresh = true;", FLAG),
        ("src/engine/planted.cpp", "p.need_rebuild |= true;", FLAG),
        ("src/app/edits.cpp", "auto was = std::exchange(p.need_update, false);", FLAG),
        ("src/app/edits.cpp", "std::swap(p.need_refresh, other);", FLAG),
        ("src/app/edits.cpp", "bool& f = p.need_update;", FLAG),
        ("src/app/edits.cpp", "auto flag = &project::Project::need_rebuild;", FLAG),
        ("src/project/project.h", "void raise(Project& p) { p.need_update = true; }", FLAG),
        ("src/project/tables/project_tables.cpp", 'field("need_rebuild", &Project::need_rebuild),', FLAG),
        ("src/app/commit.cpp", "p.need_update = true; std::swap(p.need_rebuild, r);", None),
        ("src/project/project.h", "    bool need_rebuild = false;", None),
        ("src/project/tables/project_tables.cpp", 'field("need_update", &Project::need_update).required(),', None),
        # A driver's staleness: marked by the commit, the engine and the landing of the engine's copies.
        ("src/app/edits.cpp", "d.mark_changed();", MARK),
        ("src/main.cpp", "d->mark_changed();", MARK),
        ("src/project/edits.cpp", "d.mark_changed();", MARK),
        ("src/app/edits.cpp", "std::invoke(&project::Driver::mark_changed, d);", MARK),
        ("src/app/commit.cpp", "d.mark_changed();", None),
        ("src/engine/rebuild.cpp", "d.mark_changed();", None),
        ("src/project/drivers_landing.cpp", "d.mark_changed();", None),
        ("src/project/driver.h", "void mark_changed() { ++revision_; }", None),
        ("src/app/edits.cpp", "d.mark_computed();", "mark_computed outside src/engine:"),
        ("src/engine/recompute.cpp", "d.mark_computed();", None),
        ("src/app/edits.cpp", "d.take_staleness(computed);", "take_staleness outside src/project/drivers_landing.cpp"),
        ("src/project/drivers_landing.cpp", "d.take_staleness(computed);", None),
        ("src/app/edits.cpp", "d.carry_revision(current);", "carry_revision outside src/project/driver.cpp"),
        ("src/app/history/snapshot.cpp", "d.carry_revision(current);", None),
        # What the windowed responses were made from: the engine's note, which no edit forgets.
        ("src/app/edits.cpp", "d.applied_measurement_fingerprint.reset();", "names what the windowed responses were"),
        ("src/project/repair.cpp", "d.applied_measurement_fingerprint = {};", "names what the windowed responses"),
        ("src/project/driver_results.h", "void f(Driver& d) { d.applied_measurement_fingerprint = 1; }", "windowed"),
        ("src/project/driver_results.h", "    std::optional<std::uint64_t> applied_measurement_fingerprint;", None),
        ("src/engine/rebuild/windowing.cpp", "d.applied_measurement_fingerprint = fingerprint(d);", None),
        # The engine's own ways to a recompute, gone; the spectrogram's, private to its jobs.
        ("src/app/edits.cpp", "engine.request_recompute();", RECOMPUTE),
        ("src/app/edits.cpp", "engine.invalidate_measurements(d);", RECOMPUTE),
        ("src/ui/window.cpp", "jobs.request_rerender(ask);", "asks the spectrogram's jobs past their one way in"),
        ("src/ui/window.cpp", "jobs.request_recompute(ask);", "asks the spectrogram's jobs past their one way in"),
        ("src/engine/analysis/spectrogram_jobs.cpp", "request_rerender(ask); request_recompute(ask);", None),
        # What a splice's application computed: written where it is computed and where the commit lands it.
        ("src/ui/splice/step_finish.cpp", "m.spliced_ir = std::move(w.spliced_ir);", SPLICED),
        ("src/ui/splice/step_finish.cpp", "splice->finalized = true;", SPLICED),
        ("src/app/splice/splice_edits.cpp", "s.applied_as_flows |= spliced;", SPLICED),
        ("src/app/splice/splice_edits.cpp", "std::swap(a.spliced_ir, b);", SPLICED),
        ("src/app/splice/splice_edits.cpp", "Samples& kept = d.measurements[i].spliced_ir;", SPLICED),
        ("src/ui/splice/step_finish.cpp", "const Samples& shown = m.spliced_ir;", None),
        ("src/ui/splice/step_finish.cpp", "const bool finalized = s.finalized; if (s.finalized == true) {}", None),
        ("src/app/splice/splice_application.cpp", "live.measurements[i].spliced_ir = std::move(s);", None),
        ("src/acoustics/splice/application.cpp", "measurement.spliced_ir = {}; splice->finalized = false;", None),
        ("src/project/drivers_landing.cpp", "d.nearfield_splice->finalized = rebuilt.finalized;", None),
        # What the spectrogram's work found: written where the commit lands it, not by the window that hands it over.
        ("src/app/analysis_windows.cpp", "live = engine::with_found_ranges(std::move(live), found);", FOUND),
        ("src/ui/spectrogram/spectrogram_window.cpp", "take_found_values(h, f, [&](SnapshotData& s) { w(s); });", FOUND),
        ("src/app/analysis_windows.cpp", "history.take_found([&](SnapshotData& s) { w(s); });", FOUND),
        ("src/ui/spectrogram/spectrogram_window.cpp", "auto land = &engine::with_found_ranges;", FOUND),
        ("src/app/commit.cpp", "live = engine::with_found_ranges(live, f); take_found_values(h, file, w);", None),
        ("src/engine/analysis/found_ranges.cpp", "SpectrogramSettings with_found_ranges(SpectrogramSettings s) {}", None),
        ("src/app/history/undo.cpp", "void take_found_values(H& h, F& f, W w) { h.take_found(w); }", None),
        ("src/app/history/snapshot_manager.h", "    void take_found(FunctionRef<void(SnapshotData&)> write);", None),
        ("src/ui/spectrogram/spectrogram_window.cpp", "editing.found_spectrogram_ranges = found_ranges(r);", None),
        # The raising of the recompute: the commit's, and for a project put in place, the installation's.
        ("src/app/edits.cpp", "raise_recompute(p, change);", "raises the recompute at once"),
        ("src/app/edits.cpp", "auto r = &raise_recompute;", "raises the recompute at once"),
        ("src/app/edits.cpp", "raise_installed_recompute(p);", "raises the whole recompute of a project put in place"),
        ("src/app/project_files/opening.cpp", "raise_installed_recompute(p, stale);", None),
        ("src/app/history/snapshot.cpp", "raise_installed_recompute(p, stale);", None),
        # The engine's other doors, each in its home.
        ("src/engine/planted.cpp", "engine.step(asked);", "the engine's step outside src/ui/frame/main_window.cpp"),
        ("src/app/edits.cpp", "auto s = &engine::Engine::step;", "the engine's step outside"),
        ("src/app/edits.cpp", "e.engine::Engine::step(asked);", "the engine's step outside"),
        ("src/engine/planted.cpp", "engine.project_replaced();", "project_replaced outside src/app/project_files/opening.cpp"),
        ("src/engine/planted.cpp", "engine.snapshot_restored();", "snapshot_restored outside src/app/history/undo.cpp"),
        ("src/ui/filters/iir_window.cpp", "engine.ask_auto_eq(ask, now);", "ask_auto_eq outside src/app/commit.cpp"),
        ("src/app/commit.cpp", "const auto list = context.engine.ask_auto_eq(ask, now);", None),
        # The Auto EQ's queue: written by the engine alone, read through a const view elsewhere.
        ("src/ui/filters/iir_window.cpp", "engine::queue_auto_eq_job(q, t, true, now);", AUTO_EQ),
        ("src/app/driver_list.cpp", "reset_auto_eq_jobs(q);", AUTO_EQ),
        ("src/app/filters/auto_eq_rules.cpp", "engine::AutoEqQueue& q = queue;", AUTO_EQ),
        ("src/app/filters/auto_eq_rules.cpp", "void f(AutoEqQueue* q);", AUTO_EQ),
        ("src/ui/filters/iir_window.cpp", "auto& q = const_cast<engine::AutoEqQueue&>(engine.auto_eq());", AUTO_EQ),
        ("src/ui/filters/iir_window.cpp", "const engine::AutoEqQueue& q = engine.auto_eq();", None),
        ("src/engine/auto_eq/runner.cpp", "void f(AutoEqQueue& q) { queue_auto_eq_job(q, t, true, now); }", None),
        ("src/ui/frame/main_window.cpp", "engine.step(asked);", None),
        ("src/app/project_files/opening.cpp", "engine.project_replaced();", None),
        ("src/app/history/undo.cpp", "engine.snapshot_restored();", None),
        ("libs/base/planted.cpp", "clock.step(ms);", None),
        ("src/app/edits.cpp", "auto s = &Clock::step;", None),
    ],
)
def test_each_way_to_a_recompute_fails_outside_its_home_and_passes_in_it(tmp_path, path, code, named):
    expect_named_at_its_line(plant(tmp_path, path, code), path, named)


def expect_named_at_its_line(result: subprocess.CompletedProcess, path: str, named: str | None) -> None:
    """The planted line is refused, named by its file and line, with the words `named`; or with None, it passes."""
    if named is None:
        assert (result.returncode, result.stdout) == (0, "")
    else:
        assert result.returncode == 1
        assert result.stdout.startswith(f"{path}:2: "), result.stdout
        assert named in result.stdout


COMMIT = "names the commit's commit_frame outside src/ui/frame/main_window.cpp, src/app/commit.h, src/app/commit.cpp"
STEP = "names the commit's capture_snapshot outside src/app/history/undo.h, src/app/history/undo.cpp, src/app/commit.cpp"


@pytest.mark.parametrize(
    "path, code, named",
    [
        # A frame commits once, after everything that can edit; what waits for an edit commits nothing.
        ("src/ui/frame/assistant.cpp", "const auto asked = app::commit_frame(context);", COMMIT),
        ("src/ui/side_panel/panel_action.cpp", "std::ignore = commit_frame(app.commit_context());", COMMIT),
        ("src/app/exports/file_exports.cpp", "auto commit = &app::commit_frame;", COMMIT),
        ("src/main.cpp", "commit_frame(app.commit_context());", COMMIT),
        ("src/app/measurements/measurement_list.cpp", "capture_snapshot(history, project, analysis, {});", STEP),
        ("src/app/drivers/driver_edits.cpp", "app::capture_snapshot(h, p, a, std::nullopt);", STEP),
        ("src/ui/frame/main_window.cpp", "const engine::StepAsk asked = app::commit_frame(app_.commit_context());", None),
        ("src/app/commit.h", "[[nodiscard]] engine::StepAsk commit_frame(const CommitContext& context);", None),
        ("src/app/commit.cpp", "engine::StepAsk commit_frame(const CommitContext& context) { capture_snapshot(h, p, a); }", None),
        ("src/app/history/undo.cpp", "capture_snapshot(undoing.history, project, analysis, scan);", None),
        ("src/app/history/undo.h", "bool capture_snapshot(SnapshotManager& history, const Project& project);", None),
        ("src/app/commit_rules.cpp", "bool committed = edits_committed(p, e, editing, edits);", None),
    ],
)
def test_a_commit_fails_outside_the_frame_and_passes_in_it(tmp_path, path, code, named):
    expect_named_at_its_line(plant(tmp_path, path, code), path, named)


def test_the_top_of_the_program_includes_every_target_but_not_what_only_libs_gui_may(tmp_path):
    assert plant(tmp_path, "src/main.cpp", '#include "ui/frame/desktop.h"\n#include "gui/ui.h"').stdout == ""
    assert plant(tmp_path, "src/main.cpp", "#include <SDL.h>").stdout.startswith(
        "src/main.cpp:2: includes <SDL.h>, which only libs/gui may use"
    )


PROJECT_RECORDS = """struct Driver {
    int id = 0;
};
struct Sphere {};
struct Box {};
using Geometry = std::variant<Sphere, Box>;
using Triple = std::array<double, 3>;
"""


@pytest.mark.parametrize(
    "code, faulty",
    [
        ("void f(project::Driver& d);", True),
        ("void f(Driver* d);", True),
        ("void f(std::vector<project::Driver>& d);", True),
        ("void f(std::optional<project::Driver>& d);", True),
        ("void f(std::map<int, std::vector<project::Driver>>& m);", True),
        ("void f(std::pair<project::Driver, int>* p);", True),
        ("void f(std::span<project::Driver> d);", True),
        ("void f(project::Geometry& g);", True),
        ("void f(const project::Driver& d);", False),
        ("void f(const std::optional<project::Driver>& d);", False),
        ("void f(std::vector<const project::Driver*>& d);", False),
        ("void f(std::span<const project::Driver> d);", False),
        ("void f(std::vector<project::Driver> d, std::vector<int>& x);", False),
        ("void f(const project::Geometry& g);", False),
        ("void f(project::Triple& t);", False),
        ("using Speakers = std::vector<project::Driver>; void f(Speakers& s);", True),
        ("using Speakers = std::vector<Driver>; using Rig = std::optional<Speakers>; void f(Rig* r);", True),
        ("using Speakers = std::vector<const Driver*>; void f(const Speakers& s);", False),
        ("void f(std::reference_wrapper<project::Driver> d);", True),
        ("void f(std::vector<std::reference_wrapper<Driver>> d);", True),
        ("void f(std::reference_wrapper<const project::Driver> d);", False),
        ("void f(std::reference_wrapper<Driver const> d);", False),
        # A wrapper that points at a record points at a const one, however it is itself passed.
        ("void f(std::unique_ptr<project::Driver> const& d);", True),
        ("void f(const std::unique_ptr<Driver>& d);", True),
        ("void f(std::shared_ptr<Driver> d);", True),
        ("void f(std::weak_ptr<project::Driver> d);", True),
        ("void f(std::span<Driver, 2> d);", True),
        ("void f(std::shared_ptr<std::vector<Driver>> d);", True),
        ("void f(const std::optional<std::shared_ptr<Driver>>& d);", True),
        ("using Handle = std::shared_ptr<Driver>; void f(Handle h);", True),
        ("void f(std::shared_ptr<const project::Driver> d);", False),
        ("void f(std::unique_ptr<Driver const> const& d);", False),
        ("void f(std::span<const Driver, 2> d);", False),
        ("void f(std::shared_ptr<const std::vector<Driver>> d);", False),
        ("void f(const std::optional<std::shared_ptr<const Driver>>& d);", False),
        # A template that holds its own copy is the engine's copy by value.
        ("std::optional<project::Driver> f(std::optional<Driver> d);", False),
    ],
)
def test_the_engine_takes_no_record_of_the_project_to_change(tmp_path, code, faulty):
    (tmp_path / "src" / "project").mkdir(parents=True)
    (tmp_path / "src" / "project" / "records.h").write_text(PROJECT_RECORDS)
    (tmp_path / "src" / "engine").mkdir(parents=True)
    (tmp_path / "src" / "engine" / "planted.h").write_text(f"#pragma once\n{code}\n")
    result = check(tmp_path, "src/engine", "")
    expected = "src/engine/planted.h:2: the engine takes a record of the project to change" if faulty else ""
    assert result.stdout.startswith(expected) and (faulty or result.stdout == ""), result.stdout


def test_a_wrapper_named_by_an_alias_of_the_project_points_as_the_wrapper_does(tmp_path):
    (tmp_path / "src" / "project").mkdir(parents=True)
    aliases = "using Handle = std::shared_ptr<Driver>;\nusing Kept = Handle;\n"
    aliases += "using Seen = std::shared_ptr<const Driver>;\n"
    (tmp_path / "src" / "project" / "records.h").write_text(PROJECT_RECORDS + aliases)
    (tmp_path / "src" / "engine").mkdir(parents=True)
    (tmp_path / "src" / "engine" / "planted.h").write_text("#pragma once\nvoid f(Seen s);\nvoid g(project::Kept k);\n")
    result = check(tmp_path, "src/engine", "")
    assert result.stdout.startswith("src/engine/planted.h:3: the engine takes a record of the project to change")
    assert result.stdout.count("\n") == 1, result.stdout


# The records that hold what a splice's application computed, as the project's headers declare them, and one that a
# driver reaches only through a pointer to const.
SPLICE_RECORDS = """struct MeasuredInput {
    Samples spliced_ir;
};
struct OffAxisMeasurement : MeasuredInput {
    MeasuredInput& input() { return *this; }
    const MeasuredInput& input() const { return *this; }
};
struct SpliceProject {
    bool finalized = false; ///< Applied.
    std::optional<bool> applied_with_boundary_elements;
    bool separated_with_boundary_elements = false;
    bool applied_as_flows = false;
};
struct DriverSettings {
    std::optional<SpliceProject> nearfield_splice;
};
struct JobKey {
    DriverSettings driver;
};
struct Driver : DriverSettings {
    std::vector<OffAxisMeasurement> measurements = std::vector<OffAxisMeasurement>(1);
    std::shared_ptr<const JobKey> key;
};
struct Project {
    std::vector<Driver> speakers = std::vector<Driver>(1);
};
"""
SPLICED_FIELDS = (
    "spliced_ir",
    "finalized",
    "applied_with_boundary_elements",
    "separated_with_boundary_elements",
    "applied_as_flows",
)
# Each way to write a field, and each way to read it, with the field's place as {}.
WRITES = (
    "m.{} = s;",
    "d.nearfield_splice->{} |= s;",
    "std::swap(a.{}, b);",
    "std::tie(m.{}, x) = pair;",
    "auto r = std::ref(m.{});",
    "auto&& r = m.{}; r = s;",
    "auto& r = d.measurements[i].{};",
    "Shared<double>& r = m.{};",
    "Samples& r{{m.{}}};",
    "auto* r = &m.{}; *r = s;",
    "take(&d.nearfield_splice->{});",
    "return &m.{};",
    "bool SpliceProject::*f = &SpliceProject::{}; s.*f = true;",
    "auto f = &project::MeasuredInput::{};",
    "[&r = m.{}] {{ r = s; }}();",
)
READS = (
    "const Samples& r = m.{};",
    "auto const& r = m.{};",
    "const auto* r = &m.{};",
    "auto r = m.{};",
    "if (m.{} == s) {{}}",
    "const bool both = a && m.{};",
    "const bool both = a & m.{};",
    "auto copy = MeasuredInput{{.{} = s}};",
    "[r = m.{}] {{ return r; }}();",
)


@pytest.mark.parametrize("field", SPLICED_FIELDS)
@pytest.mark.parametrize("form", WRITES + READS)
def test_every_write_of_what_a_splice_computed_fails_outside_its_homes(tmp_path, field, form):
    write = form in WRITES
    result = plant(tmp_path, "src/app/drivers/driver_fields.cpp", form.format(field))
    expect_named_at_its_line(result, "src/app/drivers/driver_fields.cpp", SPLICED if write else None)
    (tmp_path / "home").mkdir()
    assert plant(tmp_path / "home", "src/app/splice/splice_application.cpp", form.format(field)).stdout == ""


HOLDER = "puts in place a whole record that holds what a splice's application computed outside"


@pytest.mark.parametrize(
    "path, code, named",
    [
        ("src/app/drivers/driver_fields.cpp", "*d.nearfield_splice = *w.nearfield_splice;", HOLDER),
        ("src/app/drivers/driver_fields.cpp", "d.measurements = w.measurements;", HOLDER),
        ("src/app/drivers/driver_fields.cpp", "d.measurements[i] = w;", HOLDER),
        ("src/app/drivers/driver_fields.cpp", "p.speakers.at(0) = driver;", HOLDER),
        ("src/app/drivers/driver_fields.cpp", "d.nearfield_splice.value() = s;", HOLDER),
        ("src/app/drivers/driver_fields.cpp", "m.input() = other.input();", HOLDER),
        ("src/app/drivers/driver_fields.cpp", "std::swap(d.nearfield_splice, other);", HOLDER),
        ("src/ui/planted.cpp", "auto was = std::exchange(p.speakers, {});", HOLDER),
        # The splice's window edits a copy, which reaches the project through the splice's one road.
        ("src/ui/splice/splice_host.cpp", "driver.nearfield_splice = std::move(before);", HOLDER),
        # Where a whole one is put in place: the user's splice stored whole, undo, the engine's own copy.
        ("src/app/splice/splice_edits.cpp", "driver.nearfield_splice = std::move(splice);", None),
        ("src/app/history/snapshot.cpp", "project.speakers = std::move(drivers);", None),
        ("src/engine/engine.cpp", "copy.speakers = work.rebuilt->drivers;", None),
        # Reading one, making one, a part of one that holds none, and one reached only as const.
        ("src/app/drivers/driver_fields.cpp", "const bool same = d.measurements == w.measurements;", None),
        ("src/app/drivers/driver_fields.cpp", "auto x = std::exchange(s.mapping, {}); f(p.speakers[0].uid);", None),
        ("src/app/drivers/driver_fields.cpp", "return Context{.measurements = m, .input = i};", None),
        ("src/app/drivers/driver_fields.cpp", "d.measurements[i].gain_db = 1.0; w.input = {};", None),
        ("src/app/drivers/driver_fields.cpp", "key.driver = settings;", None),
    ],
)
def test_a_whole_record_holding_what_a_splice_computed_is_put_in_place_only_in_its_homes(tmp_path, path, code, named):
    (tmp_path / "src" / "project").mkdir(parents=True)
    (tmp_path / "src" / "project" / "records.h").write_text(SPLICE_RECORDS)
    expect_named_at_its_line(plant(tmp_path, path, code), path, named)
