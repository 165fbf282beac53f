#include "app/dsp3/dsp3_manager.h"

#include "app/dsp3/link_texts.h"
#include "app/dsp3/module_texts.h"
#include "app/frame_requests.h"
#include "app/measurements/auto_scan.h"
#include "base/log.h"
#include "capture/audio_manager.h"
#include "devices/dsp3/settings_readback.h"
#include "dsp3/hid/hid_bus.h"
#include "engine/engine.h"
#include "io/fir_export.h"
#include "project/project.h"
#include "view/toasts.h"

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
        toasts.success(phrase("Connected to the {} ({})", "Connecté au {} ({})", connected->device->name(),
                              connected->device->info.serial),
                       toast_seconds);
    else if (const auto* failed = std::get_if<event::ConnectFailed>(&any))
        toasts.error(link_error_text(failed->error), toast_seconds);
    else if (const auto* closed = std::get_if<event::Closed>(&any);
             closed && closed->reason.kind == DisconnectReason::Kind::Lost && closed->reason.error)
        toasts.error(phrase("DSP3 connection lost: {}", "Connexion DSP3 perdue\u00a0: {}",
                            link_error_text(*closed->reason.error)),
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

std::pair<MessageKind, Phrase> reset_message(const std::string& label, const JobOutcome& outcome) {
    if (!outcome)
        return {
            MessageKind::Error,
            phrase("{}: preset reset interrupted ({}). Some presets may already be blank: check that the outputs are "
                   "muted before playing.",
                   "{}\u00a0: remise à zéro interrompue ({}). Certains presets sont peut-être déjà vides\u00a0: "
                   "vérifiez que les sorties sont coupées avant de jouer.",
                   label, link_error_text(outcome.error()))};
    const auto* reset = std::get_if<output::Reset>(&*outcome);
    if (reset != nullptr && reset->status->global_mute)
        return {MessageKind::Success,
                phrase("{}: presets 1 to 3 reset, no filter, gain or delay. The outputs are muted.",
                       "{}\u00a0: presets 1 à 3 remis à zéro, aucun filtre, gain ni délai. Les sorties sont coupées.",
                       label)};
    return {
        MessageKind::Error,
        phrase("{}: presets 1 to 3 reset, but the outputs could not be muted: every output plays the full-range "
               "signal. Mute or switch off the amplifier.",
               "{}\u00a0: presets 1 à 3 remis à zéro, mais les sorties n'ont pas pu être coupées\u00a0: chaque sortie "
               "reçoit le signal pleine bande. Coupez le son ou éteignez l'ampli.",
               label)};
}

Phrase not_kept_text(const NotKept& item) {
    if (const auto* display = std::get_if<not_kept::Display>(&item))
        return phrase("the display brightness ({} / {} sent, {} / {} read back)",
                      "la luminosité de l'écran (envoyé\u00a0: {} / {}, relu\u00a0: {} / {})", display->written.max,
                      display->written.dim, display->read.max, display->read.dim);
    const auto& led = std::get<not_kept::StandbyLed>(item);
    return in_both_languages([&] {
        return trf("the standby LED ({} sent, {} read back)", "la LED de veille (envoyé\u00a0: {}, relu\u00a0: {})",
                   standby_led_label(led.written), standby_led_label(led.read));
    });
}

// What a password job's end does to the dialog, and what it says.
std::optional<std::pair<MessageKind, Phrase>> protection_outcome_message(std::optional<PasswordDialogState>& dialog,
                                                                         Dsp3JobKind kind, const std::string& key,
                                                                         const JobOutcome& outcome) {
    PasswordDialogState* d = dialog && dialog->key == key ? &*dialog : nullptr;
    using Said = std::pair<MessageKind, Phrase>;
    if (kind == Dsp3JobKind::RecoveryEmail) {
        if (d == nullptr)
            return std::nullopt;
        const auto* email = outcome ? std::get_if<output::RecoveryEmail>(&*outcome) : nullptr;
        if (email == nullptr) {
            d->email_read = EmailRead::Failed;
            return std::nullopt;
        }
        d->email_read = EmailRead::Read;
        d->stored_email = email->email;
        if (d->email.empty())
            d->email = email->email;
        return std::nullopt;
    }
    if (!outcome) {
        if (d != nullptr)
            d->in_flight = false;
        return Said{MessageKind::Error, link_error_text(outcome.error())};
    }
    if (kind == Dsp3JobKind::Lock)
        return Said{MessageKind::Success, Phrase("Device locked.", "Appareil verrouillé.")};
    const bool new_password = d != nullptr && !d->password.empty();
    dialog.reset();
    if (kind == Dsp3JobKind::ClearPassword)
        return Said{MessageKind::Success, Phrase("Password cleared.", "Mot de passe effacé.")};
    return new_password
               ? Said{MessageKind::Success, Phrase("Password saved: the module locks at its next connection.",
                                                   "Mot de passe enregistré\u00a0: le module se verrouille à sa "
                                                   "prochaine connexion.")}
               : Said{MessageKind::Success,
                      Phrase("Password protection saved.", "Protection par mot de passe enregistrée.")};
}

// What the end of a live job tells the user; only the chosen module's successes speak.
void job_message(Dsp3ManagerState& state, const event::JobDone& done, Instant now) {
    const bool chosen = state.chosen_key == done.path;
    if (!done.outcome) {
        if (chosen) {
            if (done.kind == Dsp3JobKind::Volume) {
                state.volume_pending.reset();
                state.volume_held = false;
            } else if (done.kind == Dsp3JobKind::Settings) {
                state.settings_tab.last_written.reset();
            } else if (done.kind == Dsp3JobKind::ReadInputEq) {
                state.eq_tab.read_requested = false;
                state.eq_tab.read_failed = true;
            }
        }
        state.show_message(MessageKind::Error, link_error_text(done.outcome.error()), now);
        return;
    }
    if (!chosen)
        return;
    using Said = std::pair<MessageKind, Phrase>;
    const Dsp3Model model = state.chosen() != nullptr ? state.chosen()->model() : Dsp3Model::Dsp3_213;
    const std::optional<Said> said = std::visit(
        [&]<class O>(const O& output) -> std::optional<Said> {
            if constexpr (std::is_same_v<O, output::Blocks>) {
                state.select_device(*output.device);
                if (done.kind == Dsp3JobKind::Defaults)
                    return Said{
                        MessageKind::Success,
                        Phrase("Factory defaults restored. Set the limiter for your speakers in the Limiter tab.",
                               "Réglages d'usine rétablis. Réglez le limiteur pour vos enceintes dans l'onglet "
                               "Limiteur.")};
            } else if constexpr (std::is_same_v<O, output::Status>) {
                if (done.kind == Dsp3JobKind::Preset)
                    return Said{MessageKind::Success,
                                phrase("Preset {} loaded.", "Preset {} chargé.", output.status->preset)};
            } else if constexpr (std::is_same_v<O, output::Unlocked>) {
                state.unlock_password.clear();
                return output.accepted
                           ? Said{MessageKind::Success, Phrase("Device unlocked.", "Appareil déverrouillé.")}
                           : Said{MessageKind::Warning, Phrase("Wrong password.", "Mot de passe incorrect.")};
            } else if constexpr (std::is_same_v<O, output::Limiter>) {
                state.limiter_tab = {dsp3_limiter_settings(output.block, model), false};
                return done.kind == Dsp3JobKind::RecomputeLimiter
                           ? Said{MessageKind::Success,
                                  Phrase("Limiter thresholds recomputed.", "Seuils du limiteur recalculés.")}
                           : Said{MessageKind::Success, Phrase("Limiter updated.", "Limiteur mis à jour.")};
            } else if constexpr (std::is_same_v<O, output::InputEqRead>) {
                EqTabState& eq = state.eq_tab;
                eq.read_requested = false;
                if (output.preset == eq.preset && !eq.dirty)
                    eq.bands = input_eq_from_record(*output.eq);
            } else if constexpr (std::is_same_v<O, output::InputEqWritten>) {
                // A write that the tab did not post makes what it shows stale, unless it holds edits of its own.
                if (state.eq_write_job == done.id)
                    state.eq_tab.dirty = false;
                else if (!state.eq_tab.dirty)
                    state.eq_tab.forget_bands();
                const auto& presets = output.result->presets;
                if (presets.size() > 1)
                    return Said{MessageKind::Success,
                                Phrase("Equalizer uploaded to all presets.", "Égaliseur envoyé à tous les presets.")};
                return Said{MessageKind::Success,
                            phrase("Equalizer uploaded to preset {}.", "Égaliseur envoyé au preset {}.",
                                   presets.empty() ? state.eq_tab.preset : presets.front())};
            } else if constexpr (std::is_same_v<O, output::Settings>) {
                return settings_saved_message(state.settings_tab, *output.settings);
            } else if constexpr (std::is_same_v<O, output::Routing>) {
                state.routing_tab = {output.block, false};
                return Said{MessageKind::Success, Phrase("Routing written.", "Routage écrit.")};
            }
            return std::nullopt;
        },
        *done.outcome);
    if (said)
        state.show_message(said->first, said->second, now);
    else if (state.message && state.message->kind == MessageKind::Error)
        state.message.reset();
}

void clone_done(Dsp3ManagerState& state, const event::JobDone& done, Instant now) {
    if (done.outcome && state.chosen_key == done.path)
        if (const auto* restored = std::get_if<output::Restored>(&*done.outcome))
            state.select_device(*restored->device);
    if (auto message = clone_job_done(state.clone, done.path, done.outcome))
        state.show_message(message->success ? MessageKind::Success : MessageKind::Error, message->text, now);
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
            if (state.password_dialog && state.password_dialog->key == key)
                state.password_dialog.reset();
            const bool copy_stopped = clone_module_closed(state.clone, key);
            if (closed->reason.kind == DisconnectReason::Kind::Lost && closed->reason.error)
                state.show_message(MessageKind::Error, link_error_text(*closed->reason.error), now);
            else if (copy_stopped)
                state.show_message(MessageKind::Error,
                                   Phrase("A module was disconnected: the copy stopped.",
                                          "Un module a été déconnecté : la copie s'est arrêtée."),
                                   now);
            else
                state.message.reset();
        } else if (const auto* status = std::get_if<event::Status>(&any)) {
            if (state.chosen_key == status->path) {
                if (!state.volume_held && !state.volume_pending)
                    state.volume_edit = status->status->volume_db;
                if (!state.settings_tab.changed) {
                    const Dsp3Device* device = state.link->device(status->path);
                    state.settings_tab.baseline = state.settings_tab.edited =
                        DeviceSettings::from_status(*status->status, device != nullptr && device->identity.is_224);
                }
            }
        } else if (const auto* done = std::get_if<event::JobDone>(&any)) {
            const bool chosen = state.chosen_key == done->path;
            using enum Dsp3JobKind;
            if (done->kind == Lock || done->kind == RecoveryEmail || done->kind == Protection ||
                done->kind == ClearPassword) {
                if (auto said =
                        protection_outcome_message(state.password_dialog, done->kind, done->path, done->outcome))
                    state.show_message(std::move(*said), now);
            } else if (done->kind == SettingsSnapshot || done->kind == RestoreSettings) {
                clone_done(state, *done, now);
            } else if (done->kind == Upload) {
                if (chosen && done->outcome && !state.eq_tab.dirty)
                    state.eq_tab.forget_bands();
                if (auto message = handle_upload_outcome(state.upload, done->path, done->outcome, devices))
                    state.show_message(message->kind, message->text, now);
            } else if (done->kind == Reset) {
                if (chosen)
                    state.eq_tab.forget_bands();
                const Dsp3Device* device = state.link->device(done->path);
                const std::string label = device != nullptr ? device->label() : done->path;
                state.show_message(reset_message(label, done->outcome), now);
            } else {
                job_message(state, *done, now);
            }
            if (state.eq_write_job == done->id)
                state.eq_write_job.reset();
        }
    }
}

void post_agent_job(Dsp3ManagerState& state) {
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

void post_clone_job(Dsp3ManagerState& state, const Clock& clock) {
    if (!state.clone.run || state.link->pending())
        return;
    auto next = next_clone_job(state.clone);
    if (!next)
        return;
    const Dsp3JobKind kind = kind_of(next->second);
    auto id = state.link->submit(next->first, std::move(next->second));
    if (id)
        return;
    log::warn("[dsp3] {} not sent: {}", job_kind_name(kind), id.error().display());
    state.show_message(MessageKind::Error, link_error_text(id.error()), clock.now());
    const CloneRun& run = *state.clone.run;
    std::string label = run.snapshot && !run.queue.empty() ? run.queue.front().label : run.source_label;
    end_clone_run(state.clone, std::move(label), id.error());
}

} // namespace

std::vector<ManagerTab> offered_tabs(Dsp3Model model) {
    using enum ManagerTab;
    if (model == Dsp3Model::Dsp3_224)
        return {SendProject, Equalizer, Limiter, DeviceSettings, Routing};
    return {SendProject, Equalizer, Limiter, DeviceSettings};
}

std::pair<MessageKind, Phrase> settings_saved_message(SettingsTabState& tab,
                                                      const std::pair<DeviceSettings, StatusReport>& read) {
    tab.baseline = tab.edited = read.first;
    tab.changed = false;
    const std::optional<SettingsPatch> written = std::exchange(tab.last_written, std::nullopt);
    const Phrase saved("Device configuration saved.", "Configuration de l'appareil enregistrée.");
    if (!written)
        return {MessageKind::Success, saved};
    const std::vector<NotKept> not_kept = settings_not_kept(*written, read.first);
    if (!not_kept.empty()) {
        Phrase items;
        for (const NotKept& item : not_kept)
            items += (items.empty() ? Phrase() : Phrase(" and ", " et ")) + not_kept_text(item);
        return {MessageKind::Warning,
                phrase("Device configuration saved, but the module did not keep {}.",
                       "Configuration de l'appareil enregistrée, mais le module n'a pas gardé {}.", items)};
    }
    if (written->display)
        return {
            MessageKind::Success,
            Phrase("Device configuration saved. The display takes its new brightness at the next screen it shows: "
                   "change the volume to see it.",
                   "Configuration de l'appareil enregistrée. L'écran prend sa nouvelle luminosité au prochain écran "
                   "qu'il affiche : changez le volume pour la voir.")};
    if (written->standby_led)
        return {
            MessageKind::Success,
            Phrase("Device configuration saved. The standby LED takes its new brightness the next time the amplifier "
                   "goes into standby.",
                   "Configuration de l'appareil enregistrée. La LED de veille prend sa nouvelle luminosité à la "
                   "prochaine mise en veille de l'ampli.")};
    return {MessageKind::Success, saved};
}

const Dsp3Device* Dsp3ManagerState::chosen() const {
    return link && chosen_key ? link->device(*chosen_key) : nullptr;
}

void Dsp3ManagerState::select_device(const Dsp3Device& device) {
    reset_confirm_key.reset();
    chosen_key = device.info.path;
    chosen_serial = device.info.serial;
    volume_pending.reset();
    volume_held = false;
    volume_edit = device.status.volume_db;
    limiter_tab = {dsp3_limiter_settings(device.hardware, device.model()), false};
    eq_tab.preset = std::clamp<std::uint8_t>(device.status.preset, 1, 3);
    eq_tab.forget_bands();
    const DeviceSettings settings = DeviceSettings::from_status(device.status, device.identity.is_224);
    settings_tab = {settings, settings, std::nullopt, false, false};
    routing_tab = {device.routing, false};
}

void Dsp3ManagerState::show_message(MessageKind kind, Phrase text, Instant now) {
    message = ManagerMessage{std::move(text), now, kind};
}

void Dsp3ManagerState::show_message(std::pair<MessageKind, Phrase> said, Instant now) {
    show_message(said.first, std::move(said.second), now);
}

void dsp3_manager_update(Dsp3ManagerState& state, const Dsp3Surroundings& around) {
    const bool measuring = around.audio.capture_active() || auto_scan_running(around.project, around.ir_sessions);
    const bool hot_plug = state.open && !measuring;
    if (state.link && !state.link->running()) {
        state.link.reset();
        around.toasts.error(Phrase("The DSP3 connection stopped unexpectedly.",
                                   "La connexion DSP3 s'est arrêtée de façon inattendue."));
    }
    if (!state.link) {
        if (!state.open)
            return;
        state.link =
            Dsp3Link::start(state.make_bus ? state.make_bus() : system_bus(), state.timing, {}, around.wake_up);
        state.hot_plug_sent = false;
    }
    if (state.open && hot_plug != state.hot_plug_sent)
        log::info("{}", hot_plug ? "[dsp3] hot-plug search resumed" : "[dsp3] hot-plug search paused while measuring");
    state.hot_plug_sent = hot_plug;
    state.link->set_activity(state.open, state.open, hot_plug);

    std::vector<Dsp3Event> events = state.link->poll_events();
    for (const Dsp3Event& event : events)
        toast_event(around.toasts, event);
    apply_events(state, events, around.frames.clock.now());
    post_agent_job(state);
    post_clone_job(state, around.frames.clock);

    if (state.message && around.frames.clock.now() - state.message->shown_at >= message_lifetime)
        state.message.reset();
    if (state.open || !state.link->devices().empty() || state.link->pending())
        around.frames.request(std::chrono::milliseconds(100));
}

void stop_dsp3_link(Dsp3ManagerState& state) {
    if (state.link)
        state.link->shutdown(std::chrono::milliseconds(3500));
    state.link.reset();
}

UploadPlanResult dsp3_upload_plan(const Dsp3ManagerState& state, const project::Project& project,
                                  const engine::Engine& engine) {
    if (!state.link)
        return {};
    const Samples global = io::global_fir_in_use(project, engine.totals().correction());
    return build_upload_plan(state.upload.options, state.link->devices(), project, global.span());
}

void send_project_once_computed(Dsp3ManagerState& state, const project::Project& project, const engine::Engine& engine,
                                const WhenComputed& when_computed) {
    auto waiting = std::make_shared<const bool>(true);
    state.upload.waiting_send = waiting;
    state.upload.last_outcome.reset();
    when_computed([&state, &project, &engine, waiting] {
        state.upload.waiting_send.reset();
        const UploadPlanResult plan = dsp3_upload_plan(state, project, engine);
        if (!plan.refusals.empty() || plan.plans.empty()) {
            fail_upload_start(state.upload);
            if (!plan.refusals.empty())
                state.upload.last_outcome->text =
                    in_both_languages([&] { return join(dsp3_upload_plan(state, project, engine).refusals, "\n"); });
            return;
        }
        start_upload_run(state.upload, plan.plans, selected_preset_numbers(state.upload.options));
    });
}

std::optional<std::uint64_t> post_dsp3_job(Dsp3ManagerState& state, const Clock& clock, const std::string& key,
                                           Dsp3Job job) {
    if (!state.link)
        return std::nullopt;
    const Dsp3JobKind kind = kind_of(job);
    const bool upload = kind == Dsp3JobKind::Upload;
    auto id = state.link->submit(key, std::move(job));
    if (id)
        return *id;
    if (upload)
        fail_upload_start(state.upload);
    log::warn("[dsp3] {} not sent: {}", job_kind_name(kind), id.error().display());
    state.show_message(MessageKind::Error, link_error_text(id.error()), clock.now());
    return std::nullopt;
}

} // namespace korvel::app
