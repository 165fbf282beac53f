// Imports measurement files into the one driver of a new loudspeaker, as an assistant would (frequency responses at
// 48 kHz, with their minimum phase), and prints its listening
// window and sound power: "import_responses FILE..." writes lines of "window" or "power", frequency (Hz) and linear
// magnitude, or why a step was refused.

#include "agent/tests/support/assistant_app.h"
#include "engine/tests/support/loudspeakers.h"

#include <cstdio>

using namespace korvel;

namespace {

bool succeeded(agent::AssistantApp& app, std::string_view tool, const std::string& arguments) {
    const agent::Reply reply = app.call(tool, arguments);
    if (!reply)
        std::fprintf(stderr, "%s refused: %s\n", std::string(tool).c_str(), reply.error().c_str());
    return reply.has_value();
}

} // namespace

int main(int argc, char** argv) {
    agent::AssistantApp app;
    app.open(engine::fixtures::loudspeaker({project::new_driver(0)}));
    Json::Array files;
    for (int i = 1; i < argc; ++i)
        files.emplace_back(argv[i]);
    // The curves of the files as they are: no smoothing, and no time window on the measurements.
    if (!succeeded(app, "set_view", R"({"show_sound_power": true, "smoothing": "none"})") ||
        !succeeded(app, "set_measurement_settings", R"({"driver": 1, "ir_window": false})") ||
        !succeeded(app, "import_measurements",
                   sformat(R"({{"driver": 1, "files": {}, "frd": {{"sample_rate_hz": 48000, "minimum_phase": true}}}})",
                           Json(std::move(files)).text())))
        return 1;
    app.run_until_at_rest();

    const engine::DirectivityCurves& curves = app.engine.directivity();
    for (const auto& [name, curve] :
         {std::pair{"window", curves.listening_window_pts.span()}, std::pair{"power", curves.sound_power_pts.span()}}) {
        if (curve.empty()) {
            std::fprintf(stderr, "no %s curve\n", name);
            return 1;
        }
        for (const dsp::CurvePoint& point : curve)
            std::printf("%s %.17g %.17g\n", name, point.freq_hz, point.value);
    }
}
