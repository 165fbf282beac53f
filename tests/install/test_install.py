"""What `cmake --install` lays down: a program that runs without the source tree, and the files that desktops read."""

import configparser
import os
import shlex
import subprocess
import sys
from pathlib import Path

import xml.etree.ElementTree as ElementTree

import pytest
import zstandard
from PIL import Image
from support.korvel_window import wait_for

ROOT = Path(__file__).resolve().parents[2]

APP_ID = "org.korvel.Korvel"
ICON_SIZES = (48, 128, 256)
INSTALLED = {
    "bin/korvel",
    "share/man/man1/korvel.1",
    f"share/applications/{APP_ID}.desktop",
    f"share/metainfo/{APP_ID}.metainfo.xml",
    f"share/mime/packages/{APP_ID}.xml",
    f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    *(f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png" for size in ICON_SIZES),
    "share/icons/hicolor/scalable/mimetypes/application-x-korvel-project.svg",
}


@pytest.fixture(scope="module")
def prefix(build_dir, tmp_path_factory):
    folder = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", build_dir, "--prefix", folder], check=True, capture_output=True)
    return folder


def desktop_entry(prefix):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(prefix / f"share/applications/{APP_ID}.desktop", encoding="utf-8")
    return parser["Desktop Entry"]


def test_the_installed_files_are_those_that_desktops_look_for(prefix):
    files = {str(path.relative_to(prefix)) for path in prefix.rglob("*") if not path.is_dir()}
    # Beside them lie only the databases that desktops compile from them.
    compiled = {file for file in files - INSTALLED if file.startswith("share/mime/")} | {
        "share/applications/mimeinfo.cache"
    }
    assert INSTALLED <= files <= INSTALLED | compiled
    assert (prefix / "bin/korvel").stat().st_mode & 0o111

    # The entry launches the installed program with the file it was given, under its own icon and file type.
    checked = subprocess.run(
        ["desktop-file-validate", prefix / f"share/applications/{APP_ID}.desktop"], capture_output=True, text=True
    )
    assert checked.returncode == 0 and not checked.stdout, checked.stdout + checked.stderr
    entry = desktop_entry(prefix)
    program, *arguments = shlex.split(entry["Exec"])
    assert (prefix / "bin" / program).is_file() and arguments == ["%f"]
    assert entry["Icon"] == entry["StartupWMClass"] == APP_ID
    assert (prefix / "share/icons/hicolor/scalable/apps" / f"{entry['Icon']}.svg").is_file()
    assert entry["MimeType"] == "application/x-korvel-project;"

    for icon in (prefix / "share/icons").rglob("*.svg"):
        subprocess.run(["xmllint", "--noout", icon], check=True)
    # The pictures that desktops without SVG show, rendered from the SVG at their sizes.
    for size in ICON_SIZES:
        with Image.open(prefix / f"share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png") as picture:
            assert picture.size == (size, size) and picture.mode == "RGBA"
            assert picture.getpixel((size // 2, size // 2))[3] == 255 and picture.getpixel((0, 0))[3] < 255


def test_the_description_for_software_centres_is_valid_and_names_the_entry_and_version(prefix):
    metainfo = prefix / f"share/metainfo/{APP_ID}.metainfo.xml"
    checked = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert not [line for line in checked.stdout.splitlines() if line[:2] in ("E:", "W:", "I:")], checked.stdout
    root = ElementTree.parse(metainfo).getroot()
    assert root.findtext("id") == APP_ID
    assert root.findtext("launchable") == f"{APP_ID}.desktop"
    assert root.find("provides/mediatype").text == "application/x-korvel-project"
    version = subprocess.run([prefix / "bin/korvel", "--version"], capture_output=True, text=True).stdout.split()[1]
    assert root.find("releases/release").get("version") == version


def test_the_install_registers_the_file_type_with_its_program_and_icon(prefix):
    # An install straight into a prefix compiles the databases that desktops read, as a package's hooks do.
    globs = (prefix / "share/mime/globs2").read_text().splitlines()
    assert any(line.endswith(":application/x-korvel-project:*.kvl") for line in globs), globs
    assert (prefix / "share/mime/application/x-korvel-project.xml").is_file()
    openers = (prefix / "share/applications/mimeinfo.cache").read_text().splitlines()
    assert f"application/x-korvel-project={APP_ID}.desktop;" in openers
    # A project is a zstd stream, and its own type comes before that of its compression.
    assert "application/x-korvel-project application/zstd" in (prefix / "share/mime/subclasses").read_text()
    project = prefix / "a.kvl"
    project.write_bytes(zstandard.ZstdCompressor().compress(b'{"speakers": []}'))
    environment = {**os.environ, "XDG_DATA_DIRS": f"{prefix / 'share'}:/usr/share", "XDG_CURRENT_DESKTOP": "GNOME"}
    asked = subprocess.run(["xdg-mime", "query", "filetype", project], capture_output=True, text=True, env=environment)
    assert asked.stdout.strip() == "application/x-korvel-project", asked.stdout + asked.stderr
    # With no icon named in the type, desktops look for the type's name with "-" for "/".
    assert (prefix / "share/icons/hicolor/scalable/mimetypes/application-x-korvel-project.svg").is_file()


def test_a_staged_install_leaves_the_databases_to_the_package(build_dir, tmp_path):
    environment = {**os.environ, "DESTDIR": str(tmp_path / "stage")}
    subprocess.run(
        ["cmake", "--install", build_dir, "--prefix", "/usr"], env=environment, check=True, capture_output=True
    )
    files = {str(path.relative_to(tmp_path / "stage/usr")) for path in tmp_path.rglob("*") if not path.is_dir()}
    assert files == INSTALLED


def test_the_manual_page_shows_every_option_of_the_help(prefix):
    page = prefix / "share/man/man1/korvel.1"
    # groff's strictest warnings, and what man itself shows.
    checked = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    assert checked.returncode == 0 and not checked.stderr, checked.stderr
    shown = subprocess.run(
        ["man", "-l", page], capture_output=True, text=True, env={**os.environ, "MANWIDTH": "100", "MAN_KEEP_FORMATTING": ""}
    )
    assert shown.returncode == 0 and not shown.stderr, shown.stderr
    help_text = subprocess.run([prefix / "bin/korvel", "--help"], capture_output=True, text=True, check=True).stdout
    options = {word.strip(",") for line in help_text.splitlines() for word in line.split() if word.startswith("-")}
    assert {"--mcp", "--help", "-h", "--version", "--"} <= options
    for option in options:
        assert f" {option}" in shown.stdout.replace("\u2010", "-"), option


def hidden_tree_prefix(build_dir, desktop):
    """The command prefix that runs a program of the desktop in namespaces of its own where the source and build trees
    are empty, /dev/shm is a folder of its own, and the desktop's X server is found where its other programs find it
    (see `Namespaces`)."""
    hidden = [ROOT] + ([] if build_dir.resolve().is_relative_to(ROOT) else [build_dir.resolve()])
    # The loopback interface brings the manual's own server within reach of the browser.
    mounts = [f"mount -t tmpfs tmpfs {shlex.quote(str(folder))}" for folder in [*hidden, "/dev/shm"]]
    setup = " && ".join(["ip link set lo up", *mounts, *filter(None, [desktop.namespaces.socket_mount])])
    namespaces = ["unshare", "--map-root-user", "--mount", "--net", "sh", "-c"]
    hides = f"{setup} && test ! -e {shlex.quote(str(ROOT / 'CMakeLists.txt'))}"
    probe = subprocess.run([*namespaces, hides], capture_output=True, text=True)
    if probe.returncode != 0:
        pytest.skip(f"no namespace in which the source tree can be hidden: {probe.stderr.strip()}")
    return [*namespaces, f'{setup} && exec "$0" "$@"']


def test_the_installed_program_starts_and_opens_its_manual_without_the_source_tree(desktop, prefix, build_dir):
    desktop.executable = prefix / "bin/korvel"
    desktop.prefix = hidden_tree_prefix(build_dir, desktop)
    # A browser that keeps the page it is given.
    page = desktop.folder / "page.html"
    browser = desktop.folder / "xdg-open"
    browser.write_text(
        f"#!{sys.executable}\nimport os, sys, urllib.request\n"
        f"open({str(page)!r} + '.part', 'wb').write(urllib.request.urlopen(sys.argv[1], timeout=30).read())\n"
        f"os.rename({str(page)!r} + '.part', {str(page)!r})\n"
    )
    browser.chmod(0o755)
    desktop.env["PATH"] = f"{desktop.folder}:/usr/bin:/bin"

    window = desktop.start()
    wm_class = desktop.run("xprop", "-id", window.id(), "WM_CLASS")
    assert f'"{desktop_entry(prefix)["StartupWMClass"]}"' in wm_class, wm_class

    window.key("h")  # Help > Documentation
    text = wait_for(lambda: page.exists() and page.read_text(), "the manual's start page")
    assert "<title>Korvel Documentation · Korvel</title>" in text, text[:300]
    window.quit()
