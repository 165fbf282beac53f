"""The settings window of the real executable."""

from PIL import Image
from support.korvel_window import Desktop, wait_for

AUTO_SAVE, LIGHT, LANGUAGE, FRENCH = (39, 118), (316, 233), (204, 260), (190, 332)


def test_settings_theme_and_language_survive_a_restart(desktop, home, tmp_path):
    def is_light():
        window.screenshot(tmp_path / "screen.png")
        return sum(Image.open(tmp_path / "screen.png").convert("L").histogram()[200:]) > 400_000

    window = desktop.start()
    window.key("ctrl+comma")
    for place in (AUTO_SAVE, LIGHT, LANGUAGE, FRENCH):
        window.click(*place, title="Settings")
    window.id("Réglages")
    window.quit()

    window = desktop.start()
    wait_for(is_light, "the light theme")
    window.key("ctrl+comma")
    window.id("Réglages")
    window.quit()
    state = (home / "data" / "Korvel" / "app.ron").read_text()
    assert "auto_save_enabled:false" in state and "language:French" in state


def test_a_setting_changed_just_before_a_kill_is_there_at_the_next_start(desktop, home, tmp_path):
    def is_light():
        window.screenshot(tmp_path / "screen.png")
        return sum(Image.open(tmp_path / "screen.png").convert("L").histogram()[200:]) > 400_000

    settings = home / "data" / "Korvel" / "app.ron"
    window = desktop.start()
    window.key("ctrl+comma")
    window.click(*AUTO_SAVE, title="Settings")
    window.click(*LIGHT, title="Settings")
    # Saved within seconds of the change, with no quit, so that a crash or a kill keeps it.
    wait_for(lambda: settings.exists() and "auto_save_enabled:false" in settings.read_text()
             and "Light" in settings.read_text(), "the saved settings", 20)
    window.kill()

    window = desktop.start()
    wait_for(is_light, "the light theme")
    window.quit()
    assert "auto_save_enabled:false" in settings.read_text()


def test_a_setting_changed_in_one_window_survives_the_quit_of_another(desktop, home, tmp_path, build_dir):
    settings = home / "data" / "Korvel" / "app.ron"
    # A second desktop of the same user: its window is another program, with the same settings file.
    other_desktop = Desktop(build_dir / "korvel", tmp_path / "other-outputs", home=home)
    try:
        first = desktop.start()
        other = other_desktop.start()
        first.key("ctrl+comma")
        first.click(*AUTO_SAVE, title="Settings")
        wait_for(lambda: settings.exists() and "auto_save_enabled:false" in settings.read_text(),
                 "the first window's saved change", 20)
        # The other window started with auto-save on; its own change and its quit must not take the first one back.
        other.key("ctrl+comma")
        other.click(*LIGHT, title="Settings")
        other.quit()
        state = settings.read_text()
        assert "auto_save_enabled:false" in state and "Light" in state
        first.quit()
        state = settings.read_text()
        assert "auto_save_enabled:false" in state and "Light" in state
    finally:
        other_desktop.close()
