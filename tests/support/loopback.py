"""A sound card for tests: a private PulseAudio whose output comes back on its input, bit for bit, behind real ALSA."""

import subprocess

from support.korvel_window import wait_for

ASOUNDRC = """
pcm.loopback_out {{ type pulse  server "unix:{socket}"  device "loop"          hint.description "Loopback output" }}
pcm.loopback_in  {{ type pulse  server "unix:{socket}"  device "loop.monitor"  hint.description "Loopback input" }}
pcm.!default     {{ type asym  playback.pcm "loopback_out"  capture.pcm "loopback_in" }}
"""


class Loopback:
    """Two channels at 48 kHz. Programs that have this home find it as ALSA's default device, and under these names."""

    INPUT = "loopback_in"
    OUTPUT = "loopback_out"
    RATE = 48000

    def __init__(self, home):
        self.socket = home / "run" / "loopback"
        (home / ".asoundrc").write_text(ASOUNDRC.format(socket=self.socket))
        # Rewinding would let the sink take back samples that its monitor has already delivered.
        modules = [
            f"module-null-sink sink_name=loop format=float32le rate={self.RATE} channels=2 norewinds=1",
            f"module-native-protocol-unix socket={self.socket} auth-anonymous=1",
        ]
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm"]
            + [f"--load={module}" for module in modules],
            stderr=subprocess.DEVNULL,
        )
        self._wait_for(lambda: "loop" in self._list("sinks"), "the sound server to start")

    def _list(self, kind):
        command = ["pactl", f"--server=unix:{self.socket}", "list", "short", kind]
        return subprocess.run(command, capture_output=True, text=True).stdout

    def _wait_for(self, condition, what):
        def seen():
            assert self.server.poll() is None, f"the sound server ended while waiting for {what}"
            return condition()

        wait_for(seen, what, 30)

    def is_playing(self):
        """Whether any program has an output stream open."""
        return bool(self._list("sink-inputs"))

    def wait_until_measuring(self):
        """Until a program both plays and records, as a measurement does once its sweep is under way."""
        self._wait_for(lambda: self.is_playing() and self._list("source-outputs"), "something to play and record")

    def unplug(self):
        self.server.kill()
        self.server.wait()
