#pragma once

#include "app/dsp3/dsp3_manager.h"
#include "ui/dsp3/device_view.h"

#include <string>

namespace korvel::ui {
struct WindowHost;
}

/// The cards of the Hypex DSP Manager's two columns, each in a file of its own.
namespace korvel::ui::dsp3_view {

/// What the window asks of the link in this frame; one at most.
struct Action {
    enum class Kind : std::uint8_t { None, Connect, Disconnect, Job };
    Kind kind = Kind::None;
    std::string key;
    std::optional<Dsp3Job> job;

    bool empty() const { return kind == Kind::None; }
    /// A section's job, which gives way to whatever the Devices panel asked for.
    void post(std::string path, Dsp3Job next) {
        if (empty())
            replace(std::move(path), std::move(next));
    }
    /// A control of the Devices panel: the last one that fires in a frame wins.
    void replace(std::string path, Dsp3Job next) { *this = {Kind::Job, std::move(path), std::move(next)}; }
};

/// What the link is doing, as the header shows it.
enum class LinkPhase : std::uint8_t { NotConnected, Searching, Connecting, Connected };

/// The Devices card: the modules found, the chosen one's actions, its information and its lock.
void devices_panel(gui::Ui& ui, const WindowHost& host, app::Dsp3ManagerState& state, LinkPhase phase, bool busy,
                   Action& action);

/// The Live control card: volume, mutes, preset and inputs of the chosen module.
void live_control(gui::Ui& ui, app::Dsp3ManagerState& state, const Dsp3Device& device, bool busy, Action& action);

/// The Input/output level card: the meters, temperatures and health of the chosen module.
void health_panel(gui::Ui& ui, const Dsp3Device& device);

/// The Send the project tab: the presets, the options and each module's outputs, then the send.
void send_panel(gui::Ui& ui, app::Dsp3ManagerState& state, const project::Project& project,
                const engine::Engine& engine, const app::WhenComputed& when_computed, bool busy);

} // namespace korvel::ui::dsp3_view
