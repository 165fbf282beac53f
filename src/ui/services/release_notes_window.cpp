#include "ui/services/release_notes_window.h"

#include "app/updates/release_notes.h"
#include "gui/gui.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

constexpr float heading_size = 17;
constexpr float gap_below_date = 8;
/// The notes are scrolled within a hairline of the window's border grey.
constexpr gui::ScrollTopLine notes_top_line{.color = &gui::ThemePalette::border, .right_inset = 3};

void note_text(gui::Ui& ui, std::string_view text) {
    const gui::ThemePalette& theme = ui.themed_text_style();
    const std::vector<app::NoteSpan> spans = app::release_note_spans(text);
    std::vector<gui::TextRun> runs;
    runs.reserve(spans.size());
    for (const app::NoteSpan& span : spans)
        runs.push_back({.text = span.text,
                        .style = {.color = span.bold ? theme.foreground() : theme.text, .monospace = span.code}});
    gui::rich_label(ui, runs);
}

void note_block(gui::Ui& ui, const app::NoteBlock& block) {
    switch (block.kind) {
    case app::NoteBlock::Kind::Heading:
        ui.space(6);
        gui::section_heading(ui, block.text);
        return;
    case app::NoteBlock::Kind::Bullet:
        ui.row([&] {
            ui.label("•");
            ui.column([&] { note_text(ui, block.text); });
        });
        break;
    case app::NoteBlock::Kind::Paragraph: note_text(ui, block.text); break;
    }
    ui.space(4);
}

/// Later, and Install where this copy can install: the card's own rule.
std::optional<app::UpdateAction> footer_buttons(gui::Ui& ui, platform::InstallRefusal refusal) {
    std::optional<app::UpdateAction> action;
    if (ui.button(tr("Later", "Plus tard"))
            .tooltip(tr("Not offered again by itself until a newer version is published; Help > Check for updates… "
                        "offers it again",
                        "N'est plus proposée d'elle-même avant la publication d'une version plus récente ; Aide > "
                        "Rechercher les mises à jour… la propose de nouveau")))
        action = app::UpdateAction::Later;
    if (refusal == platform::InstallRefusal::None &&
        gui::tinted_button(ui, tr("Install", "Installer"))
            .tooltip(tr("Downloads it, checks its signature and puts it in place of this copy; Korvel restarts when "
                        "you say",
                        "La télécharge, vérifie sa signature et la met à la place de cette copie ; Korvel redémarre "
                        "quand vous le décidez")))
        action = app::UpdateAction::Install;
    return action;
}

} // namespace

void release_notes_window(gui::Ui& ui, const platform::UpdateInfo& info) {
    const gui::ThemePalette& theme = ui.themed_text_style();
    ui.row([&] {
        ui.label(sformat("Korvel {}", info.version.text()), {.size = heading_size, .color = theme.accent});
        if (current_language() == Language::French)
            gui::help_marker(ui, "Les notes de version de Korvel sont rédigées en anglais");
    });
    if (info.pub_date && !info.pub_date->empty())
        ui.label(trf("Published {}", "Publiée le {}", app::publication_day(*info.pub_date)),
                 {.color = theme.text_muted});
    ui.space(gap_below_date);
    // Release notes may be long: they are read once, and only what can be seen is laid out.
    struct ParsedNotes {
        std::string text;
        std::vector<app::NoteBlock> blocks;
    };
    ParsedNotes& notes = ui.memory<ParsedNotes>("release_notes_blocks");
    if (const std::string_view text = info.notes ? std::string_view(*info.notes) : std::string_view();
        notes.blocks.empty() || notes.text != text) {
        notes.text = text;
        notes.blocks = app::parse_release_notes(notes.text);
    }
    gui::themed_scroll_body(
        ui,
        [&] {
            gui::lazy_column(ui, "release_notes", notes.blocks.size(),
                             [&](std::size_t index) { note_block(ui, notes.blocks[index]); });
        },
        notes_top_line);
}

ReleaseNotesOutcome show_release_notes_window(gui::Ui& ui, const WindowHost& host, const platform::UpdateInfo& info,
                                              platform::InstallRefusal refusal) {
    ReleaseNotesOutcome outcome;
    const Window window{windows::release_notes, 0, info.version.text()};
    show_dialog_window(
        ui, host, window, outcome.open, [&] { release_notes_window(ui, info); },
        [&](bool) {
            if (const std::optional<app::UpdateAction> action = footer_buttons(ui, refusal))
                outcome.action = action;
        });
    return outcome;
}

} // namespace korvel::ui
