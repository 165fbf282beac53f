#include "devices/dsp3/upload_run.h"

#include "base/language.h"

#include <algorithm>

namespace korvel::devices::dsp3 {

namespace {

std::string joined(const auto& items, std::string_view separator) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += separator;
        text += sformat("{}", item);
    }
    return text;
}

void end_send(UploadState& state) {
    state.queue.clear();
    state.started.clear();
    state.pending_remarks.clear();
    state.total = 0;
}

} // namespace

std::vector<std::uint8_t> selected_preset_numbers(const UploadOptions& options) {
    std::vector<std::uint8_t> presets;
    for (std::uint8_t p = 1; p <= 3; ++p)
        if (options.presets[p - 1])
            presets.push_back(p);
    return presets;
}

void start_upload_run(UploadState& state, std::vector<PlannedModule> modules, std::vector<std::uint8_t> presets) {
    state.last_remarks.clear();
    state.started.clear();
    state.pending_remarks.clear();
    state.queue.clear();
    state.run_modules.clear();
    for (const PlannedModule& module : modules)
        state.run_modules.push_back(module.label);
    for (const PlannedModule& module : modules) {
        std::optional<std::uint8_t> select;
        if (state.options.select_preset_after && !presets.empty())
            select = std::ranges::find(presets, module.active_preset) != presets.end() ? module.active_preset
                                                                                       : presets.front();
        for (const std::uint8_t preset : presets) {
            std::string label =
                presets.size() == 1 ? module.label : trf("{} (preset {})", "{} (preset {})", module.label, preset);
            const AfterWrite after = select == preset ? AfterWrite::SelectWritten : AfterWrite::KeepActive;
            state.queue.push_back(
                {module.key, std::move(label), job::Upload{std::make_unique<UploadPlan>(module.plan), preset, after}});
        }
    }
    state.total = state.queue.size();
    state.run_presets = std::move(presets);
}

std::optional<std::pair<std::string, Dsp3Job>> next_upload_job(UploadState& state) {
    if (state.queue.empty())
        return std::nullopt;
    QueuedUpload next = std::move(state.queue.front());
    state.queue.pop_front();
    state.started.push_back(std::move(next.label));
    return std::pair{std::move(next.key), Dsp3Job(std::move(next.job))};
}

void fail_upload_start(UploadState& state) {
    state.last_outcome = UploadOutcome{Phrase("The send could not start.", "L'envoi n'a pas pu démarrer."), false};
    end_send(state);
}

std::optional<std::string> upload_progress_text(const UploadState& state) {
    if (state.total == 0 && state.waiting())
        return std::string(tr("Waiting for the filters being computed…", "En attente des filtres en cours de calcul…"));
    if (state.total == 0)
        return std::nullopt;
    const std::string label = state.started.empty() ? std::string() : state.started.back();
    return trf("Sending to {} ({}/{})…", "Envoi à {} ({}/{})…", label, state.started.size(), state.total);
}

std::optional<WindowMessage> handle_upload_outcome(UploadState& state, const std::string& key,
                                                   const JobOutcome& outcome, std::span<const Dsp3Device> devices) {
    // A late success after the send ended (a module left and stopped it) reports nothing.
    if (state.total == 0)
        return std::nullopt;
    const auto device = std::ranges::find(devices, key, [](const Dsp3Device& d) { return d.info.path; });
    const std::string module_label = device != devices.end() ? device->label() : key;
    const std::string current = state.started.empty() ? module_label : state.started.back();
    if (outcome) {
        const auto* uploaded = std::get_if<output::Uploaded>(&*outcome);
        if (uploaded == nullptr)
            return std::nullopt;
        for (const std::string& remark : uploaded->report->remarks)
            state.pending_remarks.push_back(phrase("{}: {}", "{}: {}", module_label, remark));
        if (!state.queue.empty())
            return std::nullopt;
        const std::string presets = joined(state.run_presets, ", ");
        const std::string modules = joined(state.run_modules, ", ");
        Phrase text = state.run_presets.size() == 1
                          ? phrase("Project sent to preset {} of: {}.", "Projet envoyé dans le preset {} de\u00a0: {}.",
                                   presets, modules)
                          : phrase("Project sent to presets {} of: {}.",
                                   "Projet envoyé dans les presets {} de\u00a0: {}.", presets, modules);
        state.last_remarks = std::exchange(state.pending_remarks, {});
        state.run_presets.clear();
        state.started.clear();
        state.total = 0;
        state.last_outcome = UploadOutcome{text, true};
        return WindowMessage{MessageKind::Success, std::move(text)};
    }
    std::string error = outcome.error().display();
    while (!error.empty() && error.back() == '.')
        error.pop_back();
    const std::size_t done = state.started.empty() ? 0 : state.started.size() - 1;
    Phrase text = phrase("Sending to {} failed: {}. {} upload(s) done before it, {} not sent.",
                         "L'envoi à {} a échoué\u00a0: {}. {} envoi(s) faits avant, {} non envoyés.", current, error,
                         done, state.queue.size());
    end_send(state);
    state.last_outcome = UploadOutcome{text, false};
    return WindowMessage{MessageKind::Error, std::move(text)};
}

void stop_upload_on_disconnect(UploadState& state, const std::string& key) {
    if (std::ranges::none_of(state.queue, [&](const QueuedUpload& q) { return q.key == key; }))
        return;
    state.last_outcome = UploadOutcome{Phrase("A device was disconnected: the send stopped.",
                                              "Un appareil a été déconnecté\u00a0: l'envoi s'est arrêté."),
                                       false};
    end_send(state);
}

} // namespace korvel::devices::dsp3
