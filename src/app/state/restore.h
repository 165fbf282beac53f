#pragma once

#include <optional>

#include "app/state/app_state.h"
#include "app/state/state_file.h"

/// Bringing the stored state back at start-up, more warily after each start that failed.
namespace korvel::app {

/// Mends what a stored state may hold and the application cannot use: indices past their tables, a list of driver
/// windows of the wrong length, graphs missing from the order or named twice.
void normalize_restored_app_state(AppState& state);

/// Sees to it that no project or window is reopened; the last project moves to the top of the recent ones.
void forget_session_state(AppState& state);

/// The state to start with after `failed_starts` failed starts in a row: all of it after none, all but the session
/// after one, only the language, the audio settings, the calibrations and the recent projects after two.
/// None after more, or when nothing can be read.
std::optional<RestoredState> restore_app_state(std::string_view text, unsigned failed_starts);

/// What start-up found in the state file.
struct LoadedState {
    AppState state;
    bool damaged = false; ///< Something was stored that is not in `state`; the user should be told.
    /// The state as the file holds it, when it read whole: what this window starts from, so that what it changes,
    /// the session that a failed start forgot included, is told from what another window changed meanwhile. None
    /// after a reset, which replaces the stored state as a whole.
    std::optional<AppState> as_stored;
    /// Failed starts in a row left the stored settings out, and the start begins from the defaults.
    bool from_defaults = false;
    /// Where the settings that were left out are kept; none when there were none, or the copy failed.
    std::optional<std::filesystem::path> backup;
};

/// Restores the state from `file`, or gives the defaults, and logs what was lost.
/// The file is backed up before anything can overwrite it when it did not read in full on a normal start, and when
/// failed starts reset the settings.
LoadedState load_app_state(const StateFile& file, unsigned failed_starts);

/// Tells `file` the state that this window starts from, so that a save writes only what changes from it.
void adopt_app_state(StateFile& file, const AppState& state);

/// Marks in `file` that this window started from the defaults after failed starts, so that other windows sharing it
/// do not take those defaults in as settings that the user chose.
void mark_start_from_defaults(StateFile& file);

/// Takes that mark away: a start that restored the stored state makes those settings the user's again.
void forget_start_from_defaults(StateFile& file);

/// Takes in what other windows saved to `file` since this one last read or saved it. A setting that this window has
/// not changed since becomes theirs; one that it has changed keeps its own value, which its next save writes over
/// theirs. The audio settings, opened at the start, and what this window works on (its session, windows and graphs)
/// stay its own. The defaults of a window that started from them after failed starts are none of the user's
/// settings: this window keeps its own, and writes them over those defaults at its next save. A file that does not
/// read, or whose state does not, changes nothing. `saved` learns what the file now holds of the settings. Returns
/// whether anything that this window shows may have changed.
Result<bool> reload_app_state(StateFile& file, AppState& state, std::optional<AppState>& saved);

/// Puts the state into `file` and saves that.
Status save_app_state(StateFile& file, const AppState& state);

} // namespace korvel::app
