#include "app/tests/support/used_state.h"

namespace korvel::app {

AppState used_state() {
    AppState state;
    state.settings.language = project::LanguagePreference::French;
    state.settings.audio_settings.sample_rate = 96000;
    state.settings.default_mic_calibration = "mic";
    state.settings.cache_limit_gb = 4.0;
    state.session.project_path = "/a.kvl";
    state.session.recent_projects = {"/b.kvl", "/a.kvl"};
    state.windows.lp_wins_open[3] = state.windows.target_curve_windows.system_phase_open = true;
    state.windows.speaker_ir_windows[2].is_open = true;
    state.windows.homing_ir_windows.emplace_back();
    return state;
}

} // namespace korvel::app
