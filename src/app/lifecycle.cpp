#include "app/lifecycle.h"

#include "app/analysis_windows.h"
#include "app/commit.h"
#include "app/geometry/geometry_edits.h"
#include "app/korvel_app.h"
#include "app/measurements/driver_capture.h"
#include "app/notices.h"
#include "app/project_files/opening.h"
#include "app/settings/audio_rules.h"
#include "app/settings/effects.h"
#include "app/settings/settings_table.h"
#include "app/state/restore.h"
#include "app/updates/update_notices.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/language.h"
#include "base/log.h"
#include "base/log_setup.h"
#include "base/system_words.h"
#include "project/enclosures.h"
#include "project/file/cache_files.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace korvel::app {
namespace {

constexpr double start_notice_seconds = 10.0;
constexpr Duration log_check_interval = std::chrono::seconds(300);

/// What a start from the defaults leaves out, and where the settings that it left out are kept.
std::string start_from_defaults_text(const LoadedState& loaded, unsigned failed_starts) {
    std::string text =
        failed_starts == 2
            ? trf("Korvel did not start the last {} times: it starts from the default settings, keeping only the "
                  "language, the audio settings, the calibrations and the recent projects.",
                  "Korvel n'a pas démarré les {} dernières fois\u00a0: il part des réglages par défaut et ne garde "
                  "que la langue, les réglages audio, les étalonnages et les projets récents.",
                  failed_starts)
            : trf("Korvel did not start the last {} times: it starts from the default settings.",
                  "Korvel n'a pas démarré les {} dernières fois\u00a0: il part des réglages par défaut.",
                  failed_starts);
    if (loaded.backup)
        text += trf(" The earlier settings are kept in {}.", " Les réglages précédents sont gardés dans {}.",
                    loaded.backup->string());
    return text;
}

/// Says what failed starts left out, and where the settings that a start from the defaults left out are kept.
void tell_what_was_not_restored(view::Toasts& toasts, const LoadedState& loaded, unsigned failed_starts) {
    if (loaded.from_defaults) {
        {
            const EnglishScope english;
            log::warn("[startup] {}", start_from_defaults_text(loaded, failed_starts));
        }
        toasts.about_korvel().warning(
            in_both_languages([&] { return start_from_defaults_text(loaded, failed_starts); }), view::until_closed);
    } else if (failed_starts == 1)
        toasts.about_korvel().warning(
            Phrase("Korvel did not start last time: last project and windows not reopened",
                   "Korvel n'a pas démarré la dernière fois\u00a0: dernier projet et fenêtres non rouverts"),
            start_notice_seconds);
    else if (loaded.damaged)
        toasts.about_korvel().warning(
            Phrase("Some settings could not be restored", "Certains réglages n'ont pas pu être restaurés"),
            start_notice_seconds);
}

/// Moves the single calibration of the versions that had no library into the library.
void migrate_legacy_calibration(project::Settings& settings) {
    auto legacy = capture::AudioManager::extract_legacy_calibration(settings.audio_settings);
    if (!legacy || std::ranges::count(settings.mic_calibrations, legacy->name, &project::MicCalibration::name) > 0)
        return;
    log::info("[KorvelApp::new] Migrated legacy calibration: {}", legacy->name);
    settings.mic_calibrations.push_back(std::move(*legacy));
}

void rotate_log_when_due(KorvelApp& app) {
    const Instant now = app.clock.now();
    if (app.last_log_rotation && now - *app.last_log_rotation <= log_check_interval)
        return;
    rotate_log_file();
    app.last_log_rotation = now;
}

void tell_unopened_documentation(KorvelApp& app) {
    for (const std::string& address : app.documentation.take_unopened()) {
        if (address.empty())
            app.toasts.about_korvel().warning(
                Phrase("The manual could not be opened.", "Le manuel n'a pas pu être ouvert."));
        else
            tell_unopened_address(app.toasts, address);
    }
}

/// Follows the state file, which other windows of the same user save too: it is replaced in one step, so its folder
/// is watched. A change asks for a frame, which reads it again.
void watch_state_file(KorvelApp& app) {
    const std::optional<std::filesystem::path>& path = app.store.file.path();
    if (!path)
        return;
    Result<std::unique_ptr<FolderWatch>> watch = [&]() -> Result<std::unique_ptr<FolderWatch>> {
        if (const Status created = create_folders(path->parent_path()); !created)
            return fail(created.error());
        return FolderWatch::start(path->parent_path(), path->filename().string(),
                                  [changed = app.state_file_changed, wake_up = app.wake_up] {
                                      changed->store(true);
                                      if (wake_up)
                                          wake_up();
                                  });
    }();
    if (watch) {
        app.state_file_watch = std::move(*watch);
        // Another window may have saved between this one's reading and its watching.
        app.state_file_changed->store(true);
    } else
        log::warn("[app.ron] changes that other windows save are not followed: {}", watch.error());
}

/// Takes in the settings that another window saved, keeping this window's unsaved changes, and sets off what each
/// one that changed sets off when the user changes it here.
void follow_other_windows(KorvelApp& app) {
    if (!app.state_file_changed->exchange(false))
        return;
    const std::span<const Setting> rows = preferences();
    std::vector<double> before;
    before.reserve(rows.size());
    for (const Setting& row : rows)
        before.push_back(row.get(app.setting_values()));

    const Result<bool> reloaded = app.store.reload(app.stored());
    if (!reloaded) {
        log::warn("[app.ron] cannot take in what another window saved: {}", reloaded.error());
        return;
    }
    if (!*reloaded)
        return;
    log::info("[app.ron] took in the settings that another window saved");
    std::vector<void (*)(const SettingTargets&)> effects;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].effect && rows[i].get(app.setting_values()) != before[i] &&
            std::ranges::count(effects, rows[i].effect) == 0)
            effects.push_back(rows[i].effect);
    for (void (*effect)(const SettingTargets&) : effects)
        effect(app.setting_targets());
    restore_theme(app.appearance, app.store.file, {app.system_prefers_dark, app.wake_up});
}

} // namespace

void start(KorvelApp& app, unsigned failed_starts) {
    log::debug("[KorvelApp::new] Initializing application");
    LoadedState loaded = load_app_state(app.store.file, failed_starts);
    app.stored() = std::move(loaded.state);
    // A state read whole is what this window starts from; a reset one is a change of its own, to be written.
    if (loaded.as_stored)
        app.store.adopt(*loaded.as_stored);
    if (loaded.from_defaults)
        mark_start_from_defaults(app.store.file);
    else
        forget_start_from_defaults(app.store.file);
    app.windows.settings_open = false;
    apply_language_preference(app.settings);
    if (failed_starts < 2)
        restore_theme(app.appearance, app.store.file, {app.system_prefers_dark, app.wake_up});
    tell_what_was_not_restored(app.toasts, loaded, failed_starts);
    if (const std::optional<std::string> failure = log_file_failure())
        app.toasts.about_korvel().warning(
            phrase("The log cannot be written: {}. Korvel runs without it.",
                   "Le journal ne peut pas être écrit\u00a0: {}. Korvel fonctionne sans lui.", *failure),
            view::until_closed);
    migrate_legacy_calibration(app.settings);
    app.audio.reinitialize();
    reopen_last_session(app.project_replacement(), failed_starts);

    warm_test_signals(app.test_signal_warm_up, app.project);
    watch_state_file(app);
}

void begin_frame(KorvelApp& app) {
    app.frames.next.reset();
    app.editing.pointer_busy = app.editing.text_editing = false;
    app.editing.changed |= place_drivers_without_enclosure(app.project);
    poll_save_worker(app.save_context());
    follow_other_windows(app);
    deliver_files(app.file_dialogs, app.reading, app.editing, app.frames, app.toasts);
    app.editing.changed |= enforce_hidden_fir_delays(app.settings, app.project);
    rotate_log_when_due(app);
    app.audio.update();
    if (const std::optional<PhraseStatus> refreshed = app.audio.take_refresh_outcome()) {
        if (*refreshed)
            app.toasts.about_korvel().info(Phrase("Devices refreshed successfully", "Périphériques actualisés"));
        else
            report_refresh(app.toasts, *refreshed);
    }
    poll_rotation_table(app.rotation_table, app.settings, app.toasts);
    dsp3_manager_update(app.dsp3, {.audio = app.audio,
                                   .project = app.project,
                                   .ir_sessions = app.ir_sessions,
                                   .toasts = app.toasts,
                                   .frames = app.frames,
                                   .wake_up = app.wake_up});
    // The scans step before the captures are polled: a capture that ends as the table faults, or says that it
    // arrived only now, is dropped before it can be stored at an angle where the table did not stand still.
    step_auto_scans(app.ir_window_context());
    poll_driver_captures(app.ir_window_context());
    poll_spl_panels(app.ir_sessions, app.audio, app.clock, app.toasts);
    poll_soundcard_calibration(app.loopback, app.audio, app.toasts);
    update_directivity_window(app.analysis_windows.directivity,
                              {app.project, app.settings, app.analysis.directivity_sonogram, app.engine, app.frames,
                               app.toasts, app.wake_up});
    tell_unopened_documentation(app);
    app.editing.drawn_revision = app.engine.curves_revision();
}

void end_frame(KorvelApp& app) {
    auto_save_when_due(app.save_context());
    follow_set_aside_recoveries(app.toasts, app.notices, app.session.project_path, app.session.dismissed_recoveries);
    for (const std::optional<Instant> deadline : {app.store.save_when_due(app.stored(), app.clock.now()),
                                                  app.engine.next_deadline(), app.audio.next_deadline()})
        if (deadline)
            app.request_frame(*deadline);

    if (const std::optional<std::string> failure = app.store.take_failure_to_tell())
        app.toasts.about_korvel().warning(
            phrase("The settings cannot be saved: {}. Korvel keeps trying; until it succeeds, changes "
                   "are lost when it quits.",
                   "Les réglages ne peuvent pas être enregistrés\u00a0: {}. Korvel réessaie\u00a0; d'ici "
                   "là, les changements sont perdus à sa fermeture.",
                   system_phrase(*failure)),
            view::until_closed);

    if (const std::optional<std::filesystem::path> aside = app.store.file.take_kept_aside())
        app.toasts.about_korvel().warning(
            phrase("The settings file could not be read, and was kept as {}: another Korvel window may "
                   "have written it. This window's settings were saved in its place.",
                   "Le fichier des réglages n'a pas pu être lu et a été gardé sous {}\u00a0: une autre "
                   "fenêtre de Korvel l'a peut-être écrit. Les réglages de cette fenêtre ont été "
                   "enregistrés à sa place.",
                   aside->string()),
            view::until_closed);

    if (app.editing.edit_reported || app.engine.curves_revision() != app.editing.drawn_revision)
        app.request_frame();
}

PhraseStatus on_exit(KorvelApp& app) {
    app.reading.abandon(); // What it reads is not the user's work yet.
    app.audio.shut_down();
    stop_dsp3_link(app.dsp3);
    // A failure is in the log, and there is no window left to show it in.
    const PhraseStatus saved = save_before_exit(app.save_context());
    if (!saved)
        log::error("[KorvelApp] exiting with the work unsaved: {}", saved.error().en);
    std::ignore = app.store.save(app.stored()); // A failure is in the log.
    stop_updates(app.updates);
    return saved;
}

void apply_language_preference(const project::Settings& settings) {
    using enum project::LanguagePreference;
    const project::LanguagePreference preference = settings.language;
    const bool french = preference == French || (preference != English && system_language_is_french());
    set_language(french ? Language::French : Language::English);
}

Status reset_application_settings(KorvelApp& app) {
    app.audio.shut_down();
    app.stored() = {};
    app.store.file.clear();
    if (const std::optional<std::filesystem::path> cache = cache_dir())
        project::trim_cache_dir(*cache, 0);
    start_new_project(app.project_replacement());
    app.guard = {.exit_confirmed = true};
    return app.store.save(app.stored());
}

} // namespace korvel::app
