#pragma once

#include "app/dsp3/clone.h"
#include "app/dsp3/manager_tabs.h"
#include "app/dsp3/password_dialog.h"
#include "app/editing.h"
#include "app/parts.h"
#include "base/clock.h"
#include "base/job.h"
#include "devices/dsp3/link.h"
#include "devices/dsp3/upload_run.h"

#include <functional>
#include <memory>

/// The interface thread's side of the amplifier modules: what the Hypex DSP Manager remembers between frames, and the
/// step of each frame that keeps it in line with the link.
namespace korvel::app {

using devices::dsp3::Dsp3Device;
using devices::dsp3::Dsp3Link;
using devices::dsp3::MessageKind;

/// The line in the window's header; it lives 5 s.
struct ManagerMessage {
    Phrase text; ///< Drawn in the language in use.
    Instant shown_at;
    MessageKind kind = MessageKind::Info;
};

/// The right-hand tabs of the window; `Routing` only for a DSP3-224.
enum class ManagerTab : std::uint8_t { SendProject, Equalizer, Limiter, DeviceSettings, Routing };

/// The tabs that the module offers, in order.
std::vector<ManagerTab> offered_tabs(dsp3::Dsp3Model model);

/// What ended one of the assistant's queued jobs.
struct AgentJobResult {
    devices::dsp3::Dsp3JobKind kind;
    devices::dsp3::JobOutcome outcome;
};

/// The assistant's queued jobs, posted one at a time for one module.
struct AgentJobQueue {
    bool active = false;
    std::string key;
    std::string serial; ///< The module that the question named; another one at the key counts as not connected.
    std::deque<devices::dsp3::Dsp3Job> queue;
    std::optional<std::uint64_t> awaiting;
    std::vector<AgentJobResult> results;
};

/// Makes the bus that a new link serves: the system's USB HID, or in tests a simulated one.
using Dsp3BusFactory = std::function<std::unique_ptr<dsp3::Dsp3Bus>()>;

struct Dsp3ManagerState {
    bool open = false;
    std::unique_ptr<Dsp3Link> link; ///< None until the window is first opened.
    Dsp3BusFactory make_bus;        ///< Empty: the system's USB HID.
    devices::dsp3::LinkTiming timing;

    std::optional<std::string> chosen_key;
    std::optional<std::string> chosen_serial;
    std::optional<ManagerMessage> message;
    std::optional<std::string> reset_confirm_key;
    ManagerTab tab = ManagerTab::SendProject;

    std::optional<double> volume_pending;
    double volume_edit = 0.0;
    bool volume_held = false;
    std::string unlock_password;

    EqTabState eq_tab;
    /// The id of the equalizer write that the Equalizer tab posted, while it runs.
    std::optional<std::uint64_t> eq_write_job;
    SettingsTabState settings_tab;
    LimiterTabState limiter_tab;
    RoutingTabState routing_tab;
    std::optional<PasswordDialogState> password_dialog;
    CloneState clone;

    devices::dsp3::UploadState upload;
    AgentJobQueue agent_jobs;
    bool hot_plug_sent = false;

    /// The chosen module in the link's mirror, if it is open.
    const Dsp3Device* chosen() const;
    /// Makes the module the chosen one and takes its values into the editors.
    void select_device(const Dsp3Device& device);
    void show_message(MessageKind kind, Phrase text, Instant now);
    void show_message(std::pair<MessageKind, Phrase> said, Instant now);
};

/// What the manager reads and changes besides its own state in each frame.
struct Dsp3Surroundings {
    const capture::AudioManager& audio; ///< While it captures, or an auto scan runs, modules are not looked for.
    const project::Project& project;
    const IrSessions& ir_sessions;
    view::Toasts& toasts;  ///< Where the link's events and its end are told.
    FrameRequests& frames; ///< With the clock.
    const WakeUp& wake_up; ///< For the link's events.
};

/// Starts the link when the window opens, tells the worker what to do, takes its events in and posts the queued jobs
/// of the assistant. Called once in every frame, whether the window is open or not.
void dsp3_manager_update(Dsp3ManagerState& state, const Dsp3Surroundings& around);

/// Stops the link at exit, waiting at most 3.5 s for the modules to store what they were last sent.
void stop_dsp3_link(Dsp3ManagerState& state);

/// What a send of the open project would write into each ticked module, or why a module cannot take it.
devices::dsp3::UploadPlanResult dsp3_upload_plan(const Dsp3ManagerState& state, const project::Project& project,
                                                 const engine::Engine& engine);

/// Sends the open project into the ticked presets of the modules that the Send tab plans, once every computation that
/// changes what a send writes (the filters, their delays and levels) has landed, through `when_computed`. The send
/// counts as running meanwhile; a module that can no longer take the project then ends it as a refused start does,
/// with the refusals as its outcome. The Send tab's button and the assistant's tool both send through it.
void send_project_once_computed(Dsp3ManagerState& state, const project::Project& project, const engine::Engine& engine,
                                const WhenComputed& when_computed);

/// Posts a job for a module and returns its id, or shows why it could not be posted.
std::optional<std::uint64_t> post_dsp3_job(Dsp3ManagerState& state, const Clock& clock, const std::string& key,
                                           devices::dsp3::Dsp3Job job);

/// Takes in the end of a `Settings` job: the tab's copies become what the module read back, and the message says
/// whether it kept everything that was written.
std::pair<MessageKind, Phrase> settings_saved_message(SettingsTabState& tab,
                                                      const std::pair<dsp3::DeviceSettings, dsp3::StatusReport>& read);

} // namespace korvel::app
