#include "capture/warm_up.h"

#include "base/log.h"
#include "base/unicode.h"
#include "capture/streams.h"

namespace korvel::capture {
namespace {

using namespace std::chrono_literals;

constexpr auto hold_time = 300ms;

audio::ErrorCallback log_errors(const char* direction) {
    return [direction](const audio::StreamError& error) {
        log::warn("[warmup] {} stream error: {}", direction, error.text.en);
    };
}

Failure build_failure(const char* direction, const audio::StreamConfig& stream, std::string_view cause) {
    return fail("Failed to build warm-up {} stream ({}): {}", direction, to_upper(audio::format_name(stream.format)),
                cause);
}

} // namespace

Status warmup_streams(AudioResource& resource, const audio::DuplexConfig& config) {
    const auto lock = resource.acquire();
    if (!lock)
        return {};
    audio::Backend& backend = *resource.backend;
    log::info("[AudioManager::warmup_streams] Warming up {} backend: format={}, rate={}Hz, in_ch={}, out_ch={}",
              backend.host_name(), audio::format_name(config.input.format), config.sample_rate(), config.input.channels,
              config.output.channels);

    const Stopwatch stopwatch;
    auto input = backend.open_input(config.input, {}, log_errors("input"));
    if (!input)
        return build_failure("input", config.input, input.error().en);
    auto output = backend.open_output(config.output, {}, log_errors("output"));
    if (!output)
        return build_failure("output", config.output, output.error().en);
    const OpenStreams streams{std::move(*input), std::move(*output)};
    if (const PhraseStatus started = streams.start(); !started)
        return fail("Failed to start warm-up streams: {}", started.error().en);

    wait_until(backend, hold_time, 10ms, [&] { return resource.interrupted(); });
    log::info("[AudioManager::warmup_streams] Warm-up completed in {:.0}ms (held for {}ms)", stopwatch.milliseconds(),
              hold_time.count());
    return {};
}

} // namespace korvel::capture
