"""Listing the sound devices in the real window: the plug-ins of sound servers that are not running stay closed."""

import os
import re
from pathlib import Path

# What the JACK library and the plug-ins print when they are opened with no server to reach.
CHATTER = re.compile(r"jack|Cannot connect to server|JackShm|pulse", re.IGNORECASE)

# A user's own device that reaches JACK through a converter, as JACK's users are told to write it.
WRAPPED_JACK = """
pcm.rawjack { type jack playback_ports { 0 system:playback_1 } capture_ports { 0 system:capture_1 } }
pcm.jackplug { type plug slave { pcm "rawjack" } hint.description "JACK through a converter" }
"""


def test_a_plug_in_is_not_opened_without_its_server_and_says_nothing_on_the_terminal(desktop, home):
    (home / ".asoundrc").write_text(WRAPPED_JACK)
    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start()
    window.wait_for_log("[AudioManager::refresh_devices]")
    said = [line for line in window.log().splitlines() if " korvel" not in line[:40]]
    assert not [line for line in said if CHATTER.search(line)], said
    # The log tells why a plug-in was left out.
    assert re.search(r"'jack' is not listed: its jack server is not running", window.log())
    assert re.search(r"'jackplug' is not listed: its jack server is not running", window.log())
    # Nor was the JACK library started, which would have laid its database, and the lock that a killed program leaves
    # taken, in /dev/shm: a window of the tests has one of its own where the system allows it.
    shm = Path(f"/proc/{window.process.pid}/root/dev/shm")
    if os.stat(shm).st_dev != os.stat("/dev/shm").st_dev:
        assert not [entry.name for entry in shm.iterdir() if entry.name.startswith("jack")]
    window.quit()
