"""A write that the system refuses is told in its own words and with the file's path, in the user's language: a save
and a report export into a folder of a read-only file system."""

import pytest

FILE_MENU = (18, 14)
EXPORT_ITEM = (40, 163)
TEXT_REPORT_ITEM = (250, 235)

# The folder given first is bound read-only onto itself, in a mount namespace of the program's own.
READ_ONLY = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1" && shift && exec "$@"'

MESSAGES = {
    "en": [
        "Error saving file: {project}: Failed to create temp file: Read-only file system",
        "Error saving configuration file: {report}: Read-only file system",
    ],
    "fr": [
        "Erreur d'enregistrement du fichier\u00a0: {project}\u00a0: Impossible de créer le fichier temporaire\u00a0: "
        "Système de fichiers en lecture seule",
        "Erreur d'enregistrement du fichier de configuration\u00a0: {report}\u00a0: Système de fichiers en lecture seule",
    ],
}


@pytest.mark.parametrize("language", MESSAGES)
def test_a_read_only_folder_is_named_with_the_system_words(desktop, tmp_path, language):
    folder = tmp_path / "read-only"
    folder.mkdir()
    project, report = folder / "box.kvl", folder / "report.txt"
    desktop.prefix = [*desktop.prefix, "unshare", "--mount", "sh", "-c", READ_ONLY, "read-only", folder]
    desktop.env["KORVEL_LOG"] = "debug"
    desktop.env["LANGUAGE"] = language
    desktop.answer_file_dialogs(project)
    window = desktop.start()
    window.key("ctrl+s")
    window.wait_for_toasts(1)
    desktop.answer_file_dialogs(report)
    window.choose(FILE_MENU, EXPORT_ITEM, TEXT_REPORT_ITEM)
    errors = [text for kind, text in window.wait_for_toasts(2) if kind == "error"]
    window.quit()

    assert errors == [text.format(project=project, report=report) for text in MESSAGES[language]]
    assert "os error" not in window.log()
    assert not list(folder.iterdir())
