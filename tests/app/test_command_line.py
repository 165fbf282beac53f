"""The command line of the real program: what it answers without opening a window, and what it refuses."""

import os
import re
import subprocess
from pathlib import Path

import pytest
from support.korvel_window import scaled


def run(build_dir, *arguments, language="C.UTF-8"):
    # No display: an argument that wrongly starts the window fails at once rather than opening one.
    environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    environment["LC_ALL"] = language
    return subprocess.run(
        [build_dir / "korvel", *arguments], capture_output=True, text=True, timeout=scaled(30), env=environment
    )


@pytest.mark.parametrize("arguments", [["--help"], ["-h"], ["project.kvl", "--help"]])
def test_help_shows_the_options_and_opens_nothing(build_dir, home, arguments):
    done = run(build_dir, *arguments)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.startswith("Usage: korvel [FILE.kvl]\n")
    for option in ("--mcp", "--version", "-h, --help"):
        assert option in done.stdout
    # Nothing was started: no log, no settings, no recovery.
    assert not [path for path in home.rglob("*") if path.is_file()]


def test_version_is_one_line(build_dir):
    done = run(build_dir, "--version")
    assert (done.returncode, done.stdout, done.stderr) == (0, "korvel 1.7.1\n", "")


def test_the_manual_page_is_dated_and_names_this_version(build_dir):
    page = Path(__file__).resolve().parents[2] / "packaging" / "korvel.1"
    header = re.match(r'\.TH KORVEL 1 "(\d{4}-\d{2}-\d{2})" "Korvel ([^"]+)" "User Commands"\n', page.read_text())
    assert header, page.read_text().splitlines()[0]
    assert f"korvel {header.group(2)}\n" == run(build_dir, "--version").stdout


@pytest.mark.parametrize(
    "arguments, said",
    [
        (["--frobnicate"], "korvel: unknown option '--frobnicate'"),
        (["-x", "a.kvl"], "korvel: unknown option '-x'"),
        (["a.kvl", "--mcp"], "korvel: --mcp must be the first argument"),
        (["a.kvl", "b.kvl"], "korvel: one project at a time: give a single file"),
    ],
)
def test_a_command_line_that_does_not_read_is_refused_with_status_2(build_dir, home, arguments, said):
    done = run(build_dir, *arguments)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == f"{said}\nTry 'korvel --help' for more information.\n"
    assert not [path for path in home.rglob("*") if path.is_file()]


def test_the_command_line_speaks_the_language_of_the_system(build_dir):
    done = run(build_dir, "--bogus", language="fr_FR.UTF-8")
    assert done.returncode == 2
    assert done.stderr.startswith("korvel\u00a0: option inconnue «\u00a0--bogus\u00a0»\n")
    assert run(build_dir, "--help", language="fr_FR.UTF-8").stdout.startswith("Usage\u00a0: korvel [FICHIER.kvl]")


@pytest.mark.parametrize("arguments", [["--help"], ["--version"]])
def test_output_that_cannot_be_written_is_an_error(build_dir, arguments):
    environment = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
    environment["LC_ALL"] = "C.UTF-8"
    with open("/dev/full", "w") as full:
        done = subprocess.run([build_dir / "korvel", *arguments], stdout=full, stderr=subprocess.PIPE, text=True,
                              timeout=scaled(30), env=environment)
    assert done.returncode == 1
    assert done.stderr == "korvel: cannot write the output: No space left on device\n"
