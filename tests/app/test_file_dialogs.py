"""A file dialog over the real window: the window goes on drawing and resizing under it, and takes no input."""


from support.korvel_window import pause, read_project, wait_for

LOW_PASS_SWITCH = (38, 346)  # On the first driver's card.


def test_the_window_is_laid_out_again_under_a_dialog_and_takes_its_answer(desktop, tmp_path):
    answer, arguments = desktop.hold_file_dialogs(tmp_path)
    desktop.env["KORVEL_LOG"] = "debug"
    window = desktop.start()
    window.wait_for_log("[spawn_offaxis_and_di]")
    window.click(*LOW_PASS_SWITCH)
    window.wait_for_log("[spawn_offaxis_and_di]", count=2)  # The edit is an undo step by now.
    window.key("ctrl+e")  # Save as...
    wait_for(arguments.exists, "the dialog to open")
    assert f"--attach=0x{window.id():x}" in arguments.read_text()

    window.screenshot(tmp_path / "before.png")
    desktop.run("xdotool", "windowsize", window.id(), 1300, 950)
    # The main window is drawn at its new size while the dialog waits: its bottom right corner is no longer black.
    corner = (1300 - 20, 950 - 20)
    wait_for(lambda: window.pixels(*corner) != bytes(len(window.pixels(*corner))), "the window to be drawn again")
    window.key("ctrl+z")  # The dialog's: it is modal.
    window.screenshot(tmp_path / "under-the-dialog.png")

    box = tmp_path / "box.kvl"
    with open(answer, "w") as chosen:
        chosen.write(f"{box}\n")
    wait_for(box.exists, "the project saved where the dialog said")
    pause(0.2)
    # An undo, before the save or after it, would leave the switch off in the file: the exit saves what changed.
    window.quit()
    assert read_project(box)["speakers"][0]["has_lp_filter"]
