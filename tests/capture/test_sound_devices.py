"""Listing the sound devices in the real window: the plug-ins of sound servers that are not running stay closed."""

import re

# What the JACK library and the plug-ins print when they are opened with no server to reach.
CHATTER = re.compile(r"jack|Cannot connect to server|JackShm|pulse", re.IGNORECASE)


def test_a_plug_in_is_not_opened_without_its_server_and_says_nothing_on_the_terminal(desktop, home):
    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start()
    window.wait_for_log("[AudioManager::refresh_devices]")
    said = [line for line in window.log().splitlines() if " korvel" not in line[:40]]
    assert not [line for line in said if CHATTER.search(line)], said
    # The log tells why a plug-in was left out.
    assert re.search(r"'jack' is not listed: its jack server is not running", window.log())
    window.quit()
