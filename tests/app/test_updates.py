"""An AppImage that updates itself from a service of the test's own on the loopback, in the real window: the new
version is downloaded, verified and put in place, and Restart now starts it once the old window has let go."""

import json
import sys
from pathlib import Path

from support.korvel_window import wait_for

HERE = Path(__file__).resolve().parent

# The update card in the bottom-right corner of a window of 1200 x 900.
INSTALL = (999, 860)
RESTART_NOW = (1080, 860)

# The new version records how it was started, and whether the old window still listened for other starts.
NEW_PROGRAM = """#!/usr/bin/python3
import json, os, socket, sys
from pathlib import Path

def listening(path):
    try:
        socket.socket(socket.AF_UNIX).connect(str(path))
        return True
    except OSError:
        return False

sockets = (Path(os.environ["XDG_RUNTIME_DIR"]) / "korvel").glob("instance-*.sock")
record = {{"arguments": sys.argv[1:], "restarted": os.environ.get("KORVEL_RESTARTED"),
          "old_window_listening": any(listening(path) for path in sockets)}}
# Renamed into place once whole, so that the test never reads it half written.
Path({record!r} + ".part").write_text(json.dumps(record))
Path({record!r} + ".part").replace({record!r})
"""


def shows_accent(window, point):
    """Whether the point lies on an accent button: the middle of the square around it is red."""
    red, green, blue = window.pixels(*point, radius=0)
    return red > 150 and green < 90 and blue < 90


def test_an_appimage_installs_the_new_version_and_restarts_into_it(desktop, home, tmp_path, build_dir, monkeypatch):
    service = tmp_path / "service"
    service.mkdir()
    record = tmp_path / "restarted.json"
    new_program = NEW_PROGRAM.format(record=str(record))
    (service / "program").write_text(new_program)
    # In the window's network namespace, whose loopback starts down.
    desktop.namespaces.open_loopback()
    desktop._spawn([*desktop.prefix, sys.executable, HERE / "update_server.py", service, "1.8.0"])
    wait_for(lambda: (service / "port").exists(), "the update service")
    appimage = tmp_path / "Korvel.AppImage"
    appimage.write_text("#!/bin/sh\necho 1.7.1\n")
    appimage.chmod(0o755)

    # A first run writes the settings; the update key goes into them.
    desktop.start().quit()
    state = home / "data" / "Korvel" / "app.ron"
    empty_key = 'update_public_key:\\"\\"'  # The settings' text, within the state file's JSON.
    assert empty_key in state.read_text()
    key = (service / "public_key").read_text()
    state.write_text(state.read_text().replace(empty_key, f'update_public_key:\\"{key}\\"'))
    monkeypatch.delenv("KORVEL_RESTARTED")
    desktop.env.update(KORVEL_UPDATE_SERVICE=f"http://127.0.0.1:{(service / 'port').read_text()}",
                       APPIMAGE=str(appimage), APPDIR=str(build_dir))
    window = desktop.start()
    window.wait_for_log("[UPDATE] the service offers 1.8.0")
    wait_for(lambda: shows_accent(window, INSTALL), "the card's Install")
    window.click(*INSTALL)
    window.wait_for_log("[UPDATE] Korvel 1.8.0 is installed")
    assert appimage.read_text() == new_program
    wait_for(lambda: shows_accent(window, RESTART_NOW), "the card's Restart now")
    window.click(*RESTART_NOW)
    window.wait_for_exit()
    wait_for(record.exists, "the new version to start")
    assert json.loads(record.read_text()) == {"arguments": [], "restarted": "1", "old_window_listening": False}
