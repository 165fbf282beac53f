"""Runs of the real window that tests start from: a new project saved through the file dialog, and a start that never
reaches a running window."""

import os

from support.korvel_window import wait_for


def save_new_project(desktop, path):
    """Starts a window and saves its new project at `path` through the file dialog; returns the running window."""
    desktop.answer_file_dialogs(path)
    window = desktop.start()
    window.key("ctrl+s")
    wait_for(path.exists, "the saved project")
    return window


def fail_to_start(desktop, folder):
    """A start that never reaches a running window: the project that it opens, a pipe in `folder` that nothing writes,
    never comes, and it is killed meanwhile. Returns the killed window."""
    stuck = folder / "stuck.kvl"
    if not stuck.exists():
        os.mkfifo(stuck)
    window = desktop.start(stuck)
    window.kill()
    return window
