#include "audio/negotiation.h"

#include "base/language.h"
#include "base/numeric.h"

#include <array>

namespace korvel::audio {
namespace {

/// Finest first. Sound servers mix in floating point, and hardware that has none falls through to its widest integer.
constexpr std::array preferred_formats{SampleFormat::F32,       SampleFormat::I32, SampleFormat::I24,
                                       SampleFormat::I24Packed, SampleFormat::I16, SampleFormat::U16};

auto format_rank(const DeviceMode& mode) {
    return std::ranges::find(preferred_formats, mode.format) - preferred_formats.begin();
}

Result<DeviceMode> best_mode(const AudioDeviceInfo& device, std::uint32_t sample_rate, std::uint16_t channels) {
    std::optional<DeviceMode> best;
    for (const DeviceMode& mode : device.modes)
        if (mode.sample_rate == sample_rate && mode.max_channels >= channels &&
            (!best || format_rank(mode) < format_rank(*best)))
            best = mode;
    if (!best)
        return fail(
            trf("'{}' cannot open {} channel(s) at {} Hz. Use fewer channels or a lower sample rate.",
                "«\u00a0{}\u00a0» ne peut pas ouvrir {} voie(s) à {} Hz. Utilisez moins de voies ou une fréquence "
                "d'échantillonnage plus basse.",
                device.name, channels, sample_rate));
    return *best;
}

} // namespace

std::vector<std::uint32_t> common_sample_rates(const AudioDeviceInfo& input, const AudioDeviceInfo& output) {
    std::vector<std::uint32_t> common;
    std::ranges::set_intersection(input.sample_rates(), output.sample_rates(), std::back_inserter(common));
    return common;
}

std::uint32_t choose_fallback_sample_rate(std::span<const std::uint32_t> rates, std::uint32_t current) {
    for (const std::uint32_t usual : {48000U, 44100U})
        if (std::ranges::count(rates, usual) > 0)
            return usual;
    return std::ranges::min(rates, {}, [&](std::int64_t rate) { return std::abs(rate - current); });
}

std::uint32_t clamp_buffer_size(std::uint32_t requested, const std::optional<FrameRange>& supported) {
    return supported ? clamp_to(requested, supported->min, supported->max) : requested;
}

Result<DuplexConfig> find_compatible_format_for_devices(const AudioDeviceInfo& input, const AudioDeviceInfo& output,
                                                        const DuplexRequest& request) {
    const std::vector<std::uint32_t> rates = common_sample_rates(input, output);
    if (rates.empty())
        return fail(trf(
            "'{}' and '{}' have no sample rate in common. Choose another input or output device.",
            "«\u00a0{}\u00a0» et «\u00a0{}\u00a0» n'ont aucune fréquence d'échantillonnage en commun. Choisissez un autre "
            "périphérique d'entrée ou de sortie.",
            input.name, output.name));
    const std::uint32_t rate = std::ranges::count(rates, request.sample_rate) > 0
                                   ? request.sample_rate
                                   : choose_fallback_sample_rate(rates, request.sample_rate);

    const Result<DeviceMode> in = best_mode(input, rate, request.input_channels);
    const Result<DeviceMode> out = best_mode(output, rate, request.output_channels);
    if (!in || !out)
        return fail(in ? out.error() : in.error());

    // Larger ones would let the output run further ahead of the input than a recording allows for.
    constexpr FrameRange sensible{16, 4096};
    const std::uint32_t wanted = std::clamp(request.buffer_frames, sensible.min, sensible.max);
    // The streams' timestamps are paired by their index, which takes equal buffers.
    const std::uint32_t frames = clamp_buffer_size(clamp_buffer_size(wanted, in->buffer_frames), out->buffer_frames);
    return DuplexConfig{{input.name, in->format, rate, std::max(request.input_channels, in->min_channels), frames},
                        {output.name, out->format, rate, std::max(request.output_channels, out->min_channels), frames}};
}

} // namespace korvel::audio
