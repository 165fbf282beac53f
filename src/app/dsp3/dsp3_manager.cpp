#include "app/dsp3/dsp3_manager.h"

#include "app/dsp3/link_texts.h"
#include "app/korvel_app.h"
#include "app/measurements/auto_scan.h"
#include "base/log.h"
#include "dsp3/hid/hid_bus.h"
#include "io/fir_export.h"

#include <algorithm>

namespace korvel::app {

using namespace devices::dsp3;

namespace {

constexpr double toast_seconds = 3.5;
constexpr auto message_lifetime = std::chrono::seconds(5);

std::unique_ptr<Dsp3Bus> system_bus() {
    return std::make_unique<HidBus>(system_hid_layer());
}

void toast_event(view::Toasts& toasts, const Dsp3Event& any) {
    if (const auto* connected = std::get_if<event::Connected>(&any))
        toasts.success(trf("Connected to the {} ({})", "Connecté au {} ({})", connected->device->name(),
                           connected->device->info.serial),
                       toast_seconds);
    else if (const auto* failed = std::get_if<event::ConnectFailed>(&any))
        toasts.error(link_error_text(failed->error), toast_seconds);
    else if (const auto* closed = std::get_if<event::Closed>(&any);
             closed && closed->reason.kind == DisconnectReason::Kind::Lost && closed->reason.error)
        toasts.error(
            trf("DSP3 connection lost: {}", "Connexion DSP3 perdue\u00a0: {}", link_error_text(*closed->reason.error)),
            toast_seconds);
    else if (const auto* done = std::get_if<event::JobDone>(&any); done && !done->outcome)
        toasts.error(link_error_text(done->outcome.error()), toast_seconds);
}

JobOutcome copy_outcome(const JobOutcome& outcome) {
    if (!outcome)
        return std::unexpected(outcome.error());
    return std::visit(
        []<class O>(const O& output) -> JobOutcome {
            if constexpr (std::is_same_v<O, output::RecoveryEmail> || std::is_same_v<O, output::Limiter> ||
                          std::is_same_v<O, output::Routing>)
                return output;
            else if constexpr (std::is_same_v<O, output::Unlocked>)
                return output::Unlocked{std::make_unique<StatusReport>(*output.status), output.accepted};
            else if constexpr (std::is_same_v<O, output::InputEqRead>)
                return output::InputEqRead{std::make_unique<InputEqRecord>(*output.eq), output.preset};
            else if constexpr (std::is_same_v<O, output::Blocks> || std::is_same_v<O, output::Restored>)
                return O{std::make_unique<Dsp3Device>(*output.device)};
            else if constexpr (std::is_same_v<O, output::Status> || std::is_same_v<O, output::Protection> ||
                               std::is_same_v<O, output::Reset>)
                return O{std::make_unique<StatusReport>(*output.status)};
            else if constexpr (std::is_same_v<O, output::InputEqWritten>)
                return O{std::make_unique<InputEqWriteResult>(*output.result)};
            else if constexpr (std::is_same_v<O, output::Settings>)
                return O{std::make_unique<std::pair<DeviceSettings, StatusReport>>(*output.settings)};
            else if constexpr (std::is_same_v<O, output::Snapshot>)
                return O{std::make_unique<SettingsSnapshot>(*output.snapshot)};
            else
                return O{std::make_unique<UploadReport>(*output.report)};
        },
        *outcome);
}

void follow_agent_jobs(AgentJobQueue& jobs, const Dsp3Event& any) {
    if (!jobs.active)
        return;
    if (const auto* done = std::get_if<event::JobDone>(&any); done && jobs.awaiting == done->id) {
        jobs.awaiting.reset();
        jobs.results.push_back({done->kind, copy_outcome(done->outcome)});
        if (!done->outcome)
            jobs.queue.clear();
    } else if (const auto* closed = std::get_if<event::Closed>(&any); closed && closed->info.path == jobs.key) {
        const Dsp3JobKind kind = jobs.queue.empty() ? Dsp3JobKind::Refresh : kind_of(jobs.queue.front());
        LinkError error = closed->reason.kind == DisconnectReason::Kind::Lost && closed->reason.error
                              ? *closed->reason.error
                              : LinkError{LinkErrorKind::Disconnected, "the module was disconnected"};
        jobs.results.push_back({kind, std::unexpected(std::move(error))});
        jobs.queue.clear();
        jobs.awaiting.reset();
    }
}

std::pair<MessageKind, std::string> reset_message(const std::string& label, const JobOutcome& outcome) {
    if (!outcome)
        return {MessageKind::Error,
                trf("{}: preset reset interrupted ({}). Some presets may already be blank: check that the outputs are "
                    "muted before playing.",
                    "{}\u00a0: remise à zéro interrompue ({}). Certains presets sont peut-être déjà vides\u00a0: "
                    "vérifiez que les sorties sont coupées avant de jouer.",
                    label, link_error_text(outcome.error()))};
    const auto* reset = std::get_if<output::Reset>(&*outcome);
    if (reset != nullptr && reset->status->global_mute)
        return {MessageKind::Success,
                trf("{}: presets 1 to 3 reset, no filter, gain or delay. The outputs are muted.",
                    "{}\u00a0: presets 1 à 3 remis à zéro, aucun filtre, gain ni délai. Les sorties sont coupées.",
                    label)};
    return {MessageKind::Error,
            trf("{}: presets 1 to 3 reset, but the outputs could not be muted: every output plays the full-range "
                "signal. Mute or switch off the amplifier.",
                "{}\u00a0: presets 1 à 3 remis à zéro, mais les sorties n'ont pas pu être coupées\u00a0: chaque sortie "
                "reçoit le signal pleine bande. Coupez le son ou éteignez l'ampli.",
                label)};
}

// What the end of a live job tells the user; only the chosen module's successes speak.
void job_message(Dsp3ManagerState& state, const event::JobDone& done, Instant now) {
    if (!done.outcome) {
        if (state.chosen_key == done.path && done.kind == Dsp3JobKind::Volume) {
            state.volume_pending.reset();
            state.volume_held = false;
        }
        state.show_message(MessageKind::Error, link_error_text(done.outcome.error()), now);
        return;
    }
    if (state.chosen_key != done.path)
        return;
    std::optional<std::pair<MessageKind, std::string>> said;
    if (const auto* blocks = std::get_if<output::Blocks>(&*done.outcome)) {
        state.select_device(*blocks->device);
    } else if (const auto* status = std::get_if<output::Status>(&*done.outcome);
               status && done.kind == Dsp3JobKind::Preset) {
        said = {MessageKind::Success, trf("Preset {} loaded.", "Preset {} chargé.", status->status->preset)};
    } else if (const auto* unlocked = std::get_if<output::Unlocked>(&*done.outcome)) {
        state.unlock_password.clear();
        said = unlocked->accepted
                   ? std::pair{MessageKind::Success, std::string(tr("Device unlocked.", "Appareil déverrouillé."))}
                   : std::pair{MessageKind::Warning, std::string(tr("Wrong password.", "Mot de passe incorrect."))};
    }
    if (said)
        state.show_message(said->first, std::move(said->second), now);
    else if (state.message && state.message->kind == MessageKind::Error)
        state.message.reset();
}

void apply_events(Dsp3ManagerState& state, std::vector<Dsp3Event>& events, Instant now) {
    const auto& devices = state.link->devices();
    for (Dsp3Event& any : events) {
        follow_agent_jobs(state.agent_jobs, any);
        if (const auto* failure = std::get_if<event::Failure>(&any)) {
            state.show_message(MessageKind::Error, link_error_text(failure->error), now);
        } else if (const auto* connected = std::get_if<event::Connected>(&any)) {
            const std::string& key = connected->device->info.path;
            if (!state.chosen_key || *state.chosen_key == key || state.chosen() == nullptr)
                state.select_device(*connected->device);
            state.message.reset();
        } else if (const auto* failed = std::get_if<event::ConnectFailed>(&any)) {
            state.show_message(MessageKind::Error, link_error_text(failed->error), now);
        } else if (const auto* closed = std::get_if<event::Closed>(&any)) {
            const std::string& key = closed->info.path;
            stop_upload_on_disconnect(state.upload, key);
            if (state.chosen_key == key)
                state.unlock_password.clear();
            if (state.reset_confirm_key == key)
                state.reset_confirm_key.reset();
            if (closed->reason.kind == DisconnectReason::Kind::Lost && closed->reason.error)
                state.show_message(MessageKind::Error, link_error_text(*closed->reason.error), now);
            else
                state.message.reset();
        } else if (const auto* status = std::get_if<event::Status>(&any)) {
            if (state.chosen_key == status->path && !state.volume_held && !state.volume_pending)
                state.volume_edit = status->status->volume_db;
        } else if (const auto* done = std::get_if<event::JobDone>(&any)) {
            if (done->kind == Dsp3JobKind::Upload) {
                if (auto message = handle_upload_outcome(state.upload, done->path, done->outcome, devices))
                    state.show_message(message->kind, message->text, now);
            } else if (done->kind == Dsp3JobKind::Reset) {
                const Dsp3Device* device = state.link->device(done->path);
                const std::string label = device != nullptr ? device->label() : done->path;
                state.show_message(reset_message(label, done->outcome), now);
            } else {
                job_message(state, *done, now);
            }
        }
    }
}

void post_agent_job(KorvelApp& app) {
    Dsp3ManagerState& state = app.dsp3;
    AgentJobQueue& jobs = state.agent_jobs;
    if (!jobs.active || jobs.awaiting || state.link->pending() || jobs.queue.empty())
        return;
    Dsp3Job job = std::move(jobs.queue.front());
    jobs.queue.pop_front();
    const Dsp3JobKind kind = kind_of(job);
    const auto refuse = [&](LinkError error) {
        jobs.results.push_back({kind, std::unexpected(std::move(error))});
        jobs.queue.clear();
        jobs.awaiting.reset();
    };
    if (state.upload.running()) {
        refuse({LinkErrorKind::Busy, "the user started sending the project to the DSP3: the rest was not sent"});
        return;
    }
    // The question named a module by its serial; another module at the same path is not the one the user allowed.
    const Dsp3Device* device = state.link->device(jobs.key);
    if (device == nullptr || (!jobs.serial.empty() && device->info.serial != jobs.serial)) {
        refuse({LinkErrorKind::NotConnected, "the device is not connected"});
        return;
    }
    auto id = state.link->submit(jobs.key, std::move(job));
    if (!id) {
        log::warn("[dsp3] the assistant's {} not sent: {}", job_kind_name(kind), id.error().display());
        refuse(id.error());
        return;
    }
    jobs.awaiting = *id;
}

} // namespace

const Dsp3Device* Dsp3ManagerState::chosen() const {
    return link && chosen_key ? link->device(*chosen_key) : nullptr;
}

void Dsp3ManagerState::select_device(const Dsp3Device& device) {
    chosen_key = device.info.path;
    chosen_serial = device.info.serial;
    volume_pending.reset();
    volume_held = false;
    volume_edit = device.status.volume_db;
}

void Dsp3ManagerState::show_message(MessageKind kind, std::string text, Instant now) {
    message = ManagerMessage{std::move(text), now, kind};
}

void Dsp3ManagerState::show_message(std::pair<MessageKind, std::string> said, Instant now) {
    show_message(said.first, std::move(said.second), now);
}

void dsp3_manager_update(KorvelApp& app) {
    Dsp3ManagerState& state = app.dsp3;
    const bool measuring = app.audio.capture_active() || auto_scan_running(app);
    const bool hot_plug = state.open && !measuring;
    if (state.link && !state.link->running()) {
        state.link.reset();
        app.toasts.error(
            tr("The DSP3 connection stopped unexpectedly.", "La connexion DSP3 s'est arrêtée de façon inattendue."));
    }
    if (!state.link) {
        if (!state.open)
            return;
        state.link = Dsp3Link::start(state.make_bus ? state.make_bus() : system_bus(), state.timing, {}, app.wake_up);
        state.hot_plug_sent = false;
    }
    if (state.open && hot_plug != state.hot_plug_sent)
        log::info("{}", hot_plug ? "[dsp3] hot-plug search resumed" : "[dsp3] hot-plug search paused while measuring");
    state.hot_plug_sent = hot_plug;
    state.link->set_activity(state.open, state.open, hot_plug);

    std::vector<Dsp3Event> events = state.link->poll_events();
    for (const Dsp3Event& event : events)
        toast_event(app.toasts, event);
    apply_events(state, events, app.clock.now());
    post_agent_job(app);

    if (state.message && app.clock.now() - state.message->shown_at >= message_lifetime)
        state.message.reset();
    if (state.open || !state.link->devices().empty() || state.link->pending())
        app.request_frame(std::chrono::milliseconds(100));
}

void stop_dsp3_link(KorvelApp& app) {
    if (app.dsp3.link)
        app.dsp3.link->shutdown(std::chrono::milliseconds(3500));
    app.dsp3.link.reset();
}

UploadPlanResult dsp3_upload_plan(const KorvelApp& app) {
    if (!app.dsp3.link)
        return {};
    const Samples global = io::global_fir_in_use(app.project, app.engine.totals().correction());
    return build_upload_plan(app.dsp3.upload.options, app.dsp3.link->devices(), app.project, global.span());
}

bool post_dsp3_job(KorvelApp& app, const std::string& key, Dsp3Job job) {
    Dsp3ManagerState& state = app.dsp3;
    if (!state.link)
        return false;
    const Dsp3JobKind kind = kind_of(job);
    const bool upload = kind == Dsp3JobKind::Upload;
    auto id = state.link->submit(key, std::move(job));
    if (id)
        return true;
    if (upload)
        fail_upload_start(state.upload);
    log::warn("[dsp3] {} not sent: {}", job_kind_name(kind), id.error().display());
    state.show_message(MessageKind::Error, link_error_text(id.error()), app.clock.now());
    return false;
}

} // namespace korvel::app
