#include "io/wav_metadata.h"

#include "base/format.h"
#include "base/unicode.h"
#include "project/measurement.h"

namespace korvel::io {
namespace {

template <class Field, class Value>
bool take(Field& field, const std::optional<Value>& value) {
    if (value)
        field = *value;
    return value.has_value();
}

bool take_item(WavSweepMetadata& metadata, std::string_view key, std::string_view value) {
    if (key == "ess_start_hz")
        return take(metadata.ess_start_hz, parse_double(value));
    if (key == "ess_end_hz")
        return take(metadata.ess_end_hz, parse_double(value));
    if (key == "ess_duration_s")
        return take(metadata.ess_duration_s, parse_double(value));
    if (key == "trunc_offset")
        return take(metadata.trunc_offset, parse_integer<std::size_t>(value));
    if (key == "dist" && value == "1")
        return metadata.dist = true;
    return false;
}

} // namespace

WavSweepMetadata sweep_metadata_of(const project::MeasuredInput& measurement, bool with_distortion) {
    return {.trunc_offset = measurement.truncation_offset,
            .ess_start_hz = measurement.ess_start_freq_hz,
            .ess_end_hz = measurement.ess_end_freq_hz,
            .ess_duration_s = measurement.ess_duration_seconds,
            .dist = with_distortion};
}

std::optional<std::string> format_wav_sweep_metadata(const WavSweepMetadata& metadata) {
    if (!(metadata.ess_start_hz > 0.0 && metadata.ess_end_hz > 0.0 && metadata.ess_duration_s > 0.0))
        return std::nullopt;
    std::string comment = sformat("ess_start_hz={};ess_end_hz={};ess_duration_s={}", metadata.ess_start_hz,
                                  metadata.ess_end_hz, metadata.ess_duration_s);
    if (metadata.dist)
        comment += ";dist=1";
    if (metadata.dist && metadata.trunc_offset)
        sformat_to(comment, ";trunc_offset={}", *metadata.trunc_offset);
    return comment;
}

std::optional<WavSweepMetadata> parse_wav_sweep_metadata(std::string_view comment) {
    WavSweepMetadata metadata;
    bool taken = false;
    for (const std::string_view item : split(comment, ';')) {
        if (const std::size_t equals = item.find('='); equals != std::string_view::npos)
            taken |= take_item(metadata, trim(item.substr(0, equals)), trim(item.substr(equals + 1)));
    }
    return taken ? std::optional(metadata) : std::nullopt;
}

} // namespace korvel::io
