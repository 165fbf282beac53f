#include "ui/dsp3/dsp3_window.h"

#include "app/dsp3/dsp3_manager.h"
#include "app/dsp3/link_texts.h"
#include "gui/gui.h"
#include "ui/dsp3/dsp3_tabs.h"
#include "ui/dsp3/eq_tab.h"
#include "ui/dsp3/manager_cards.h"
#include "ui/hosting/window_hosting.h"

namespace korvel::ui {
namespace {

using namespace devices::dsp3;
using app::Dsp3ManagerState;
using dsp3_view::Action;
using dsp3_view::LinkPhase;
using gui::StatusKind;

StatusKind status_kind(MessageKind kind) {
    switch (kind) {
    case MessageKind::Success: return StatusKind::Success;
    case MessageKind::Warning: return StatusKind::Warning;
    case MessageKind::Error: return StatusKind::Danger;
    case MessageKind::Info: break;
    }
    return StatusKind::Info;
}

LinkPhase link_phase(const Dsp3Link& link) {
    if (!link.devices().empty())
        return LinkPhase::Connected;
    if (link.connecting())
        return LinkPhase::Connecting;
    return link.active() ? LinkPhase::Searching : LinkPhase::NotConnected;
}

void link_phase_label(gui::Ui& ui, LinkPhase phase) {
    switch (phase) {
    case LinkPhase::NotConnected: gui::kind_label(ui, StatusKind::Neutral, tr("Not connected", "Non connecté")); break;
    case LinkPhase::Searching: gui::kind_label(ui, StatusKind::Neutral, tr("Searching…", "Recherche…")); break;
    case LinkPhase::Connecting: gui::kind_label(ui, StatusKind::Info, tr("Connecting…", "Connexion…")); break;
    case LinkPhase::Connected: gui::kind_label(ui, StatusKind::Success, tr("Connected", "Connecté")); break;
    }
}

/// A message stays 4 s, then fades out during its fifth second.
constexpr double message_fade_start_s = 4;
constexpr double message_fade_frame_s = 0.04;

/// Draws the message as it fades; returns whether the pointer rests on it.
bool manager_message_label(gui::Ui& ui, const app::ManagerMessage& message, Instant now) {
    const double age_s = to_seconds(now - message.shown_at);
    const float opacity = static_cast<float>(std::clamp(message_fade_start_s + 1 - age_s, 0.0, 1.0));
    if (opacity == 0)
        return false;
    ui.request_repaint(opacity < 1 ? message_fade_frame_s : message_fade_start_s - age_s);
    ui.space(8);
    const gui::Color color = ui.themed_text_style().of(status_kind(message.kind)).faded(opacity);
    return ui.label(tr(message.text), {.color = color}).hovered;
}

void header(gui::Ui& ui, Dsp3ManagerState& state, LinkPhase phase, Instant now) {
    gui::section_title_row(ui, tr("Hypex DSP Manager", "Gestionnaire DSP Hypex"), [&] {
        ui.row_from_right([&] {
            link_phase_label(ui, phase);
            if (state.message && manager_message_label(ui, *state.message, now))
                state.message->shown_at = now;
        });
    });
}

void footer(gui::Ui& ui, const Dsp3ManagerState& state) {
    std::optional<std::string> text = upload_progress_text(state.upload);
    const auto& pending = state.link->pending();
    using enum Dsp3JobKind;
    static constexpr std::array quiet{ReadStatus, Volume, GlobalMute,  ChannelMute,
                                      Preset,     Input,  ReadInputEq, Identify};
    if (!text && pending && std::ranges::find(quiet, pending->kind) == quiet.end())
        text = app::job_progress_text(pending->kind);
    if (!text)
        return;
    ui.row([&] {
        if (pending && pending->progress && pending->progress->total > 0) {
            const float fraction =
                static_cast<float>(pending->progress->done) / static_cast<float>(pending->progress->total);
            gui::themed_progress_bar(ui, fraction, {.width = 280});
        } else {
            gui::spinner(ui);
        }
        ui.label(*text);
    });
}

std::optional<std::uint64_t> send_action(Dsp3ManagerState& state, const Clock& clock, Action action) {
    switch (action.kind) {
    case Action::Kind::None: break;
    case Action::Kind::Connect: state.link->connect(action.key); break;
    case Action::Kind::Disconnect: state.link->disconnect(action.key); break;
    case Action::Kind::Job: return app::post_dsp3_job(state, clock, action.key, std::move(*action.job));
    }
    return std::nullopt;
}

std::string_view tab_label(app::ManagerTab tab) {
    switch (tab) {
    case app::ManagerTab::SendProject: return tr("Send the project", "Envoyer le projet");
    case app::ManagerTab::Equalizer: return tr("Equalizer", "Égaliseur");
    case app::ManagerTab::Limiter: return tr("Limiter", "Limiteur");
    case app::ManagerTab::DeviceSettings: return tr("Device settings", "Réglages de l'appareil");
    case app::ManagerTab::Routing: break;
    }
    return tr("Routing", "Routage");
}

// Returns whether the view's job is the Equalizer tab's write.
bool right_column(gui::Ui& ui, Dsp3ManagerState& state, const project::Project& project, const engine::Engine& engine,
                  const app::WhenComputed& when_computed, dsp3_view::DeviceView& view, bool busy) {
    const std::vector<app::ManagerTab> tabs = app::offered_tabs(view.device.model());
    if (std::ranges::find(tabs, state.tab) == tabs.end())
        state.tab = app::ManagerTab::SendProject;
    std::vector<std::string_view> labels;
    for (const app::ManagerTab tab : tabs)
        labels.push_back(tab_label(tab));
    std::size_t selected = static_cast<std::size_t>(std::ranges::find(tabs, state.tab) - tabs.begin());
    if (gui::tab_bar(ui, selected, labels))
        state.tab = tabs[selected];
    bool eq_write = false;
    ui.scroll_area("dsp3_right", [&] {
        ui.titled_card([&] {
            switch (state.tab) {
            case app::ManagerTab::SendProject:
                dsp3_view::send_panel(ui, state, project, engine, when_computed, busy);
                break;
            case app::ManagerTab::Equalizer: eq_write = dsp3_view::eq_tab_body(ui, view, state.eq_tab); break;
            case app::ManagerTab::Limiter: dsp3_view::show_limiter_tab(ui, view, state.limiter_tab); break;
            case app::ManagerTab::DeviceSettings:
                dsp3_view::show_device_settings_tab(ui, view, state.settings_tab);
                break;
            case app::ManagerTab::Routing: dsp3_view::show_routing_tab(ui, view, state.routing_tab); break;
            }
        });
    });
    return eq_write;
}

/// The left column's width: 45 % of the room, at most 380 points.
float left_column_width(float available) {
    return std::min((available - 8) * 0.45F, 380.0F);
}

void manager_body(gui::Ui& ui, const WindowHost& host, Dsp3ManagerState& state, const project::Project& project,
                  const engine::Engine& engine, const app::WhenComputed& when_computed, const Clock& clock) {
    const Dsp3Link& link = *state.link;
    const LinkPhase phase = link_phase(link);
    header(ui, state, phase, clock.now());
    if (!link.devices().empty() && state.chosen() == nullptr)
        state.select_device(link.devices().front());
    const bool busy = link.pending().has_value();
    Action action;
    std::optional<Dsp3Job> slot;
    bool eq_write = false;
    gui::themed_scroll_body(ui, [&] {
        dsp3_view::devices_panel(ui, host, state, phase, busy, action);
        const Dsp3Device* chosen = state.chosen();
        if (chosen == nullptr)
            return;
        // The columns work on a copy, so that an outcome applied while they draw cannot pull it away.
        const Dsp3Device device = *chosen;
        dsp3_view::DeviceView view{device, slot, busy, !action.empty()};
        const float width = left_column_width(ui.available_width());
        ui.container({.flow = gui::Flow::Right, .spacing = gui::Vec2{8, 8}}, [&] {
            ui.container({.width = width}, [&] {
                ui.scroll_area("dsp3_left", [&] {
                    dsp3_view::live_control(ui, state, device, busy, action);
                    dsp3_view::health_panel(ui, device);
                });
            });
            ui.container({.width = ui.available_width()},
                         [&] { eq_write = right_column(ui, state, project, engine, when_computed, view, busy); });
        });
    });
    footer(ui, state);
    if (action.empty() && slot) {
        action = {Action::Kind::Job, state.chosen_key.value_or(""), std::move(slot)};
    } else {
        eq_write = false;
    }
    // The volume waits for a frame in which nothing else goes to the link.
    if (const Dsp3Device* device = state.chosen();
        device != nullptr && action.empty() && !link.pending() && state.volume_pending) {
        const double volume = *std::exchange(state.volume_pending, std::nullopt);
        if (!app::firmware_too_old(*device) && app::item_allowed(*device, ProtectionItem::VolumeMute))
            action.post(device->info.path, job::Volume{volume});
    }
    if (action.empty() && !link.pending())
        if (auto next = next_upload_job(state.upload))
            action = {Action::Kind::Job, std::move(next->first), std::move(next->second)};
    const std::optional<std::uint64_t> id = send_action(state, clock, std::move(action));
    if (eq_write)
        state.eq_write_job = id;
}

} // namespace

void show_dsp3_manager_window(gui::Ui& ui, const WindowHost& host, app::Dsp3ManagerState& state,
                              const project::Project& project, const engine::Engine& engine,
                              const app::WhenComputed& when_computed, const Clock& clock) {
    if (!state.open || !state.link)
        return;
    show_window(ui, host, {windows::dsp3_manager}, state.open, [&] {
        gui::themed_central_panel(ui, [&] { manager_body(ui, host, state, project, engine, when_computed, clock); });
    });
}

} // namespace korvel::ui
