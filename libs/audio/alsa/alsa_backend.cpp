#include "audio/alsa/pcm.h"
#include "base/log.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace korvel::audio {
namespace {

/// alsa-lib and its plug-ins would complain on the terminal about each device that cannot be opened; the log keeps
/// what they say for whoever looks into a device, and the error codes tell the rest.
void log_complaint(const char*, int, const char* function, int error, const char* format, ...) {
    std::array<char, 512> text{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    log::debug("[alsa] {}: {}{}{}", function ? function : "", text.data(), error ? ": " : "",
               error ? snd_strerror(error) : "");
}

class AlsaBackend final : public Backend {
public:
    AlsaBackend() { snd_lib_error_set_handler(log_complaint); }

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
