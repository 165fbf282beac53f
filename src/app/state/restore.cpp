#include "app/state/restore.h"

#include "base/clock.h"
#include "base/format.h"
#include "base/log.h"
#include "project/file/project_paths.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace korvel::app {
namespace {

using project::GraphType;

const std::string state_key = "app";
/// The key under which a window that started from the defaults after failed starts marks its file, with a text of
/// its own start.
const std::string defaults_mark_key = "started_from_defaults";

/// After this many failed starts only the keep-list is restored, and after more nothing is.
constexpr unsigned starts_before_reset = 2;

/// What took the user effort to set up, and is least likely to be what stops the program from starting.
constexpr std::array<std::string_view, 7> keep_list{"language",
                                                    "audio_settings",
                                                    "mic_calibrations",
                                                    "default_mic_calibration",
                                                    "soundcard_calibrations",
                                                    "default_soundcard_calibration",
                                                    "recent_projects"};

/// Drops repeats, and puts each missing graph right after the one that precedes it in the default order.
std::vector<GraphType> completed_graph_order(const std::vector<GraphType>& stored) {
    std::vector<GraphType> order;
    for (const GraphType graph : stored)
        if (std::ranges::count(order, graph) == 0)
            order.push_back(graph);

    auto place = order.begin();
    for (const GraphType graph : project::default_graph_order) {
        const auto found = std::ranges::find(order, graph);
        place = std::next(found != order.end() ? found : order.insert(place, graph));
    }
    return order;
}

} // namespace

void normalize_restored_app_state(AppState& state) {
    const project::Settings defaults;
    project::Settings& settings = state.settings;
    if (settings.default_fs_idx > project::max_fs_idx)
        settings.default_fs_idx = defaults.default_fs_idx;
    if (settings.default_smoothing_idx > project::max_smooth_idx)
        settings.default_smoothing_idx = defaults.default_smoothing_idx;
    if (settings.spectrum_points_idx >= project::spectrum_fft_lengths.size())
        settings.spectrum_points_idx = defaults.spectrum_points_idx;

    // These size the filters of every new project, which are allocated without a further check.
    settings.default_n_taps = std::min(settings.default_n_taps, project::max_taps);
    settings.default_global_n_taps = std::min(settings.default_global_n_taps, project::max_taps);

    settings.graph_order = completed_graph_order(settings.graph_order);
    state.windows.speaker_ir_windows.resize(project::max_drivers);
}

void forget_session_state(AppState& state) {
    if (const auto path = std::exchange(state.session.project_path, std::nullopt))
        project::add_recent_project(state.session.recent_projects, *path);

    WindowState& windows = state.windows;
    windows.iir_wins_open = windows.lp_wins_open = windows.hp_wins_open = windows.corr_wins_open = {};
    windows.global_iir_win_open = windows.global_corr_win_open = windows.auto_eq_win_open = false;
    windows.target_curve_windows = {};
    windows.about_open = windows.settings_open = false;
    for (DriverIRWindow& window : windows.speaker_ir_windows)
        window.is_open = false;
    windows.homing_ir_windows.clear();
}

std::optional<RestoredState> restore_app_state(std::string_view text, unsigned failed_starts) {
    if (failed_starts > starts_before_reset)
        return std::nullopt;
    auto restored = failed_starts == starts_before_reset ? read_app_state_by_sections(text, keep_list)
                                                         : read_app_state_by_sections(text);
    if (!restored)
        return std::nullopt;

    if (failed_starts > 0)
        forget_session_state(restored->state);
    normalize_restored_app_state(restored->state);
    return restored;
}

LoadedState load_app_state(const StateFile& file, unsigned failed_starts) {
    const std::string* text = file.find(state_key);
    auto restored = text ? restore_app_state(*text, failed_starts) : std::nullopt;
    const bool is_whole = restored && restored->reset_keys.empty();
    const bool from_defaults = failed_starts >= starts_before_reset;
    // The defaults that an earlier reset wrote never take the place of the settings that its backup keeps.
    const bool holds_defaults = file.find(defaults_mark_key) != nullptr;
    std::optional<std::filesystem::path> backup;
    if (failed_starts == 0 ? !is_whole : from_defaults && !holds_defaults)
        backup = file.backup();
    else if (std::error_code ignored;
             from_defaults && file.path() && std::filesystem::exists(file.path()->native() + ".bak", ignored))
        backup = file.path()->native() + ".bak";

    if (!restored) {
        // A first start has no state yet: that is no fault, so only a state that failed to read is a warning.
        const bool damaged = text != nullptr || file.is_damaged();
        constexpr std::string_view message =
            "[KorvelApp::new] No usable persisted app state (missing or failed to parse) - starting from defaults";
        if (damaged)
            log::warn("{}", message);
        else
            log::info("{}", message);
        // A first start begins from the defaults, which another window may have changed since.
        if (!damaged && failed_starts == 0)
            return {.as_stored = AppState{}};
        return {.damaged = damaged, .from_defaults = from_defaults, .backup = std::move(backup)};
    }
    log::debug("[KorvelApp::new] Restored persisted app state from storage");
    if (!is_whole)
        log::warn("[KorvelApp::new] Saved by Korvel {}, no longer read and reset: {}", restored->state.session.version,
                  join(restored->reset_keys, ", "));
    std::optional<AppState> as_stored;
    if (is_whole && failed_starts == 0)
        as_stored = restored->state;
    else if (is_whole && failed_starts < starts_before_reset)
        if (std::optional<RestoredState> stored = restore_app_state(*text, 0))
            as_stored = std::move(stored->state);
    return {.state = std::move(restored->state),
            .damaged = !is_whole,
            .as_stored = std::move(as_stored),
            .from_defaults = from_defaults,
            .backup = std::move(backup)};
}

void mark_start_from_defaults(StateFile& file) {
    file.set(defaults_mark_key, sformat("{} {}", getpid(), local_time_text("%Y-%m-%d %H:%M:%S")));
}

void forget_start_from_defaults(StateFile& file) {
    file.erase(defaults_mark_key);
}

void adopt_app_state(StateFile& file, const AppState& state) {
    if (Result<std::string> text = write_korvel_app_state(state))
        file.adopt(state_key, std::move(*text));
}

namespace {

/// The state of a text that reads whole, mended as at a start.
Result<AppState> read_normalized(const std::string& text) {
    Result<AppState> state = read_korvel_app_state(text);
    if (state)
        normalize_restored_app_state(*state);
    return state;
}

/// The settings that another window's change reaches: the audio settings stay, since this window's devices were
/// opened with them at its start and a capture may be running on them.
project::Settings followed_settings(project::Settings theirs, const project::Settings& own) {
    theirs.audio_settings = own.audio_settings;
    return theirs;
}

} // namespace

Result<bool> reload_app_state(StateFile& file, AppState& state, std::optional<AppState>& saved) {
    // A state that did not read at the start, or was reset, is this window's to write as a whole first.
    if (!saved)
        return false;
    Result<std::optional<StateFile::Texts>> theirs = file.read_again();
    if (!theirs)
        return fail(theirs.error());
    if (!*theirs)
        return false;
    const auto their_text = (*theirs)->find(state_key);
    if (their_text == (*theirs)->end())
        return fail("the file holds no application state");
    Result<AppState> their_state = read_normalized(their_text->second);
    if (!their_state)
        return fail("the application state that another window saved does not read: {}", their_state.error());

    Result<std::string> mine = write_korvel_app_state(state);
    Result<std::string> base = write_korvel_app_state(*saved);
    if (!mine || !base)
        return fail(mine ? base.error() : mine.error());

    const auto their_mark = (*theirs)->find(defaults_mark_key);
    if (const std::string* my_mark = file.find(defaults_mark_key);
        their_mark != (*theirs)->end() && (!my_mark || *my_mark != their_mark->second)) {
        log::warn("[app.ron] another window started from the default settings after failed starts: this window keeps "
                  "its own, and saves them");
        std::string their_app_text = their_text->second;
        file.set(state_key, *mine);
        std::ignore = file.take_in(std::move(**theirs));
        file.rebase(state_key, std::move(their_app_text), std::move(*mine));
        file.erase(defaults_mark_key); // Its settings are the user's again.
        saved = std::move(*their_state);
        return false;
    }
    // Member by member, what this window changed since it last read or saved the file stays, and the rest is theirs.
    Result<AppState> merged = read_normalized(merged_record_text(*base, *mine, their_text->second));
    if (!merged)
        return fail("the settings of two windows do not merge: {}", merged.error());

    // The rest of the state (the session, the windows, the graphs) is what this window works on: it stays its own,
    // and is saved over another window's only once this window changes it.
    project::Settings settings = followed_settings(std::move(merged->settings), state.settings);
    AppState next_saved = *saved;
    next_saved.settings = followed_settings(std::move(their_state->settings), saved->settings);
    AppState next = state;
    next.settings = settings;
    Result<std::string> next_text = write_korvel_app_state(next);
    Result<std::string> next_base = write_korvel_app_state(next_saved);
    if (!next_text || !next_base)
        return fail(next_text ? next_base.error() : next_text.error());

    file.set(state_key, std::move(*mine));
    const std::vector<std::string> changed_keys = file.take_in(std::move(**theirs));
    file.rebase(state_key, std::move(*next_base), std::move(*next_text));
    const bool changed = settings != state.settings ||
                         std::ranges::any_of(changed_keys, [](const std::string& key) { return key != state_key; });
    state.settings = std::move(settings);
    saved = std::move(next_saved);
    return changed;
}

Status save_app_state(StateFile& file, const AppState& state) {
    Result<std::string> text = write_korvel_app_state(state);
    if (!text)
        return fail(text.error());
    file.set(state_key, std::move(*text));
    return file.save();
}

} // namespace korvel::app
