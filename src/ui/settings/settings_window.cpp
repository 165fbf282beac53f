#include "ui/settings/settings_window.h"

#include "app/state/window_state.h"
#include "ui/hosting/window_hosting.h"
#include "ui/settings/tabs.h"

#include <algorithm>

namespace korvel::ui {
namespace {

namespace tab = app::settings_tab;

constexpr gui::Option<std::size_t> tabs[] = {
    {tab::general, {"General", "Général"}},
    {tab::graphs, {"Graphs", "Graphes"}},
    {tab::audio, {"Audio Settings", "Réglages audio"}},
    {tab::calibration, {"Measurement Calibration", "Calibration de la mesure"}},
    {tab::rotation_table, {"Rotation Table", "Table tournante"}},
    {tab::assistant, {"AI Assistant", "Assistant IA"}},
};

void settings_tab_bar(gui::Ui& ui, std::size_t& stored) {
    if (stored == tab::former_calibration)
        stored = tab::calibration;
    std::vector<std::string_view> labels;
    for (const auto& each : tabs)
        labels.push_back(each.name);
    auto position = static_cast<std::size_t>(std::ranges::find(tabs, stored, &gui::Option<std::size_t>::value) - tabs);
    if (gui::tab_bar(ui, position, labels))
        stored = tabs[position].value;
}

} // namespace

void SettingsWindow::show(gui::Ui& ui, const WindowHost& host, const SettingsWindowContext& context) {
    app::WindowState& flags = context.windows;
    const auto shows_calibrations = [&] { return flags.settings_tab == tab::calibration; };
    Window window{windows::settings};
    // Their fields take keys that are also shortcuts.
    if (shows_calibrations() || flags.settings_tab == tab::rotation_table)
        window.row.shortcuts = Shortcuts::None;
    show_window(ui, host, window, flags.settings_open,
                [&] { gui::themed_central_panel(ui, [&] { settings_tab_list(ui, context); }); });

    if (flags.settings_open && shows_calibrations()) {
        show_mic_calibration_preview(ui, host, context.tabs.settings, microphone_preview_);
        show_soundcard_calibration_preview(ui, host, context.tabs.settings, soundcard_preview_);
    }
}

void SettingsWindow::settings_tab_list(gui::Ui& ui, const SettingsWindowContext& context) {
    settings_tab_bar(ui, context.windows.settings_tab);
    const std::size_t selected = context.windows.settings_tab;
    const SettingsPage page{ui, context.tabs};
    const auto body = [&] {
        switch (selected) {
        case tab::general: return general_settings_headers(page);
        case tab::graphs: return graph_display_configuration(page);
        case tab::audio: return audio_settings_tab(page);
        case tab::calibration: return measurement_calibration_tab(page, microphone_preview_, soundcard_preview_);
        case tab::rotation_table: return rotation_table_settings_tab(ui, context.rotation_table, rotation_table_panel_);
        case tab::assistant: return assistant_settings_tab(ui, context.assistant);
        default: ui.label(tr("Unknown settings tab.", "Onglet de réglages inconnu."));
        }
    };
    // Each tab keeps its own scroll position.
    ui.with_id(gui::Id("settings_tab").at(selected), [&] { gui::themed_scroll_body(ui, body); });
}

} // namespace korvel::ui
