#include "app/state/restore.h"
#include "app/state/window_placement.h"
#include "app/tests/support/test_app.h"
#include "app/tests/support/used_state.h"
#include "base/contract.h"
#include "base/files.h"
#include "base/hash.h"
#include "tests/support/fuzz.h"

// The stored state, as a start reads it, and now and then the whole application started on it.
using namespace korvel;
using namespace korvel::app;

namespace {

constexpr std::uint64_t readings_per_start = 16;

std::filesystem::path state_path() {
    static const TemporaryFolder folder;
    return folder / "app.ron";
}

/// The shared used state, with devices, calibrations, a missing project and a stored graph range besides.
AppState fuller_state() {
    AppState state = used_state();
    state.settings.audio_settings.host_devices = {{"ALSA", "hw:1", std::nullopt}};
    state.settings.audio_settings.calibration_data = {-2.0, {{20.0, 0.5}}};
    state.settings.mic_calibrations = {{.name = "mic", .sens_factor_db = -1.5, .frequency_error_pairs = {}}};
    state.session.project_path = "/missing.kvl";
    state.graph_state[project::DisplayMode::IirFilters][project::GraphType::THD] = {{{1.3, 4.3}}, {}, false, true};
    return state;
}

/// A state file with these entries beside the window's placement.
std::string stored(const std::string& app_entry) {
    std::error_code ignored;
    std::filesystem::remove(state_path(), ignored);
    StateFile file(state_path());
    write_window_placement(file, {{1000.0F, 700.0F}, view::Vec2{12.0F, -3.0F}, true});
    file.set("app", app_entry);
    require(file.save().has_value(), "the state is saved");
    return read_file(state_path()).value();
}

} // namespace

std::vector<std::string> fuzz_seeds() {
    return {stored(write_korvel_app_state(fuller_state()).value()), stored(write_korvel_app_state({}).value()),
            stored(R"((language:German,recent_projects:["/a,(.kvl"],audio_settings:(sample_rate:1),)"
                   R"(cache_limit_gb:4.0,project:(n_speakers:-1),later:{"a":[1,2]}))")};
}

bool fuzz_one(std::string_view input) {
    require(write_file_atomically(state_path(), input, {.durable = false}).has_value(), "the input is written");
    const StateFile file(state_path());
    read_window_placement(file);
    // Each start reads the state as it would after none, one or two failed starts before it.
    const auto failed_starts = static_cast<unsigned>(fnv1a(input) % 3);
    const LoadedState loaded = load_app_state(file, failed_starts);
    // Compared as text: a number that is not finite is kept as it was stored, and NaN equals nothing.
    const std::string restored = write_korvel_app_state(loaded.state).value();
    const AppState again = read_korvel_app_state(restored).value();
    require(write_korvel_app_state(again).value() == restored, "what is restored is stored the same");

    // A start takes some fifty readings' time, so only some of the states that read are started on.
    if (!loaded.damaged && fnv1a(input) / 3 % readings_per_start == 0) {
        const TestApp started(state_path(), failed_starts); // Comes to rest, and ends.
    }
    return !loaded.damaged;
}
