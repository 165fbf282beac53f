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
    "src/engine": "korvel_library(engine USES base)",
}


def check(tmp_path: Path, folder: str, include: str) -> subprocess.CompletedProcess:
    (tmp_path / "scripts").mkdir()
    shutil.copy(CHECK, tmp_path / "scripts" / "check_layers")
    (tmp_path / "CMakeLists.txt").write_text(f"korvel_add_folders({' '.join(FOLDERS)})\n")
    for name, declaration in FOLDERS.items():
        (tmp_path / name).mkdir(parents=True, exist_ok=True)
        (tmp_path / name / "CMakeLists.txt").write_text(declaration + "\n")
    (tmp_path / folder / "planted.cpp").write_text(f"#include <vector>\n{include}\n")
    return subprocess.run(
        ["/usr/bin/python3", tmp_path / "scripts" / "check_layers"], capture_output=True, text=True, check=False
    )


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
    assert plant("src/engine/one.cpp", '#include "app/korvel_app.h"\n') == ""
    assert plant("src/engine/two.cpp", '#  include <app/korvel_app.h>\n').startswith(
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
    found = [int(line) for line in re.findall(r"^src/engine/planted\.cpp:(\d+): sets a recompute flag", result.stdout, re.M)]
    assert found == faulty_lines, result.stdout


@pytest.mark.parametrize(
    "folder, code, named",
    [
        ("src/engine", "engine.step(asked);", "the engine's step outside src/ui/frame/main_window.cpp"),
        ("src/engine", "engine->recompute_now(ask);", "the engine's recompute_now outside src/app/commit.cpp"),
        ("src/engine", "engine.project_replaced();", "project_replaced outside src/app/project_files/opening.cpp"),
        ("src/engine", "engine.snapshot_restored();", "snapshot_restored outside src/app/history/undo.cpp"),
        ("src/engine", "engine.set_sonogram_window_open(true);", "outside src/app/analysis_windows.cpp"),
        ("libs/base", "clock.step(ms);", None),
    ],
)
def test_each_door_of_the_engine_fails_outside_its_home(tmp_path, folder, code, named):
    result = check(tmp_path, folder, code)
    if named is None:
        assert (result.returncode, result.stdout) == (0, "")
    else:
        assert result.stdout.startswith(f"{folder}/planted.cpp:2: calls ")
        assert named in result.stdout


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
