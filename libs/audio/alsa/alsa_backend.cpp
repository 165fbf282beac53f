#include "audio/alsa/pcm.h"

#include <thread>

namespace korvel::audio {
namespace {

/// alsa-lib would complain on the terminal about each device that cannot be opened; its error codes say as much.
void ignore_complaint(const char*, int, const char*, int, const char*, ...) {}

class AlsaBackend final : public Backend {
public:
    AlsaBackend() { snd_lib_error_set_handler(ignore_complaint); }

    std::string host_name() const override { return "ALSA"; }
    PhraseResult<DeviceLists> list_devices() override { return alsa::probe_devices(); }
    /// The name "default" is always tried, and so says nothing.
    std::size_t count_devices() override { return alsa::device_names().size() - 1; }

    PhraseResult<std::unique_ptr<Stream>> open_input(const StreamConfig& config, InputCallback on_input,
                                                     ErrorCallback on_error) override {
        return alsa::open_stream(config, Direction::Input, std::move(on_input), {}, std::move(on_error));
    }

    PhraseResult<std::unique_ptr<Stream>> open_output(const StreamConfig& config, OutputCallback on_output,
                                                      ErrorCallback on_error) override {
        return alsa::open_stream(config, Direction::Output, {}, std::move(on_output), std::move(on_error));
    }

    Instant now() const override { return real_clock().now(); }
    void sleep(Duration duration) override { std::this_thread::sleep_for(duration); }
};

} // namespace

std::shared_ptr<Backend> alsa_backend() {
    return std::make_shared<AlsaBackend>();
}

} // namespace korvel::audio
