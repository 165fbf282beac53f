#include "io/wav.h"

#include "base/files.h"
#include "base/language.h"
#include "base/numeric.h"
#include "base/system_words.h"
#include "base/unicode.h"
#include "io/finite_samples.h"
#include "io/little_endian.h"
#include "project/limits.h"

namespace korvel::io {
namespace {

constexpr std::uint16_t pcm_tag = 1;
constexpr std::uint16_t float_tag = 3;
constexpr std::uint16_t extensible_tag = 0xFFFE;
constexpr std::size_t chunk_header_size = 8;
/// The plain form; floats add the size of an extension, which is empty, and the extensible form one of 22 bytes.
constexpr std::size_t format_chunk_size = 16;
constexpr std::size_t sub_format_offset = 24;
/// The tail of the GUID of every sub-format whose first two bytes are a format tag.
constexpr std::string_view sub_format_guid_tail{"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14};

Phrase unsupported_format(std::uint16_t bits, std::uint16_t tag) {
    return phrase("Unsupported format: {} bits, format {}", "Format non pris en charge : {} bits, format {}", bits,
                  tag);
}

/// More channels than any recording of a measurement has: a header that says more is damaged, and what its data
/// would give as the first channel is a handful of unrelated samples.
constexpr std::uint16_t max_wav_channels = 1024;

std::unexpected<Phrase> invalid_data() {
    return fail(Phrase("Invalid WAV file data", "Données de fichier WAV invalides"));
}

// Writing.

void append_chunk_header(std::string& bytes, std::string_view id, std::size_t size) {
    bytes += id;
    append_little_endian(bytes, static_cast<std::uint32_t>(size));
}

std::string comment_chunk(const std::optional<WavSweepMetadata>& metadata) {
    std::optional<std::string> comment = metadata ? format_wav_sweep_metadata(*metadata) : std::nullopt;
    std::string chunk;
    if (comment) {
        comment->append(2 - comment->size() % 2, '\0');
        append_chunk_header(chunk, "LIST", comment->size() + 12);
        chunk += "INFO";
        append_chunk_header(chunk, "ICMT", comment->size());
        chunk += *comment;
    }
    return chunk;
}

void append_samples(std::string& bytes, dsp::SignalView samples, std::uint16_t bits) {
    if (bits == 32) {
        for (const double sample : samples)
            append_little_endian(bytes, static_cast<float>(sample));
        return;
    }
    const double largest = (1 << (bits - 1)) - 1;
    for (const double sample : samples)
        append_little_endian(bytes, saturate_cast<std::int32_t>(clamp_to(sample * largest, -largest - 1, largest)),
                             bits / 8u);
}

/// The speakers of the usual layouts, by channel count (mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1); none for others.
std::uint32_t channel_mask(std::uint16_t channels) {
    constexpr std::uint32_t masks[] = {0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
    return channels >= 1 && channels <= std::size(masks) ? masks[channels - 1] : 0;
}

/// The "fmt " chunk, and the "fact" chunk that a file of floats or in the extensible form carries. Integers beyond 16
/// bits and more than two channels take the extensible form, which says the valid bits and the speakers; floats say
/// that they have no extension. (Multimedia Programming Interface and Data Specifications 1.0, and its
/// WAVE_FORMAT_EXTENSIBLE update.)
std::string format_chunks(const WavFormat& format, std::uint16_t tag, std::size_t frames) {
    const auto block_align = static_cast<std::uint16_t>(format.channels * (format.bits / 8));
    const bool extensible = format.channels > 2 || (tag == pcm_tag && format.bits > 16);
    std::string body;
    append_little_endian(body, extensible ? extensible_tag : tag);
    append_little_endian(body, format.channels);
    append_little_endian(body, format.sample_rate);
    append_little_endian(body, format.sample_rate * block_align);
    append_little_endian(body, block_align);
    append_little_endian(body, format.bits);
    if (extensible) {
        append_little_endian(body, std::uint16_t{22});
        append_little_endian(body, format.bits);
        append_little_endian(body, channel_mask(format.channels));
        append_little_endian(body, tag);
        body += sub_format_guid_tail;
    } else if (tag != pcm_tag) {
        append_little_endian(body, std::uint16_t{0});
    }

    std::string chunks;
    append_chunk_header(chunks, "fmt ", body.size());
    chunks += body;
    // Every file that is not of plain integers says how many frames it holds.
    if (extensible || tag != pcm_tag) {
        append_chunk_header(chunks, "fact", 4);
        append_little_endian(chunks, static_cast<std::uint32_t>(frames));
    }
    return chunks;
}

// Reading.

struct Chunk {
    std::string_view id;
    std::string_view body;
    bool cut_short = false;
};

/// Takes the first chunk, and its pad byte, off a list; nothing when not even a header is left.
std::optional<Chunk> take_chunk(std::string_view& list) {
    if (list.size() < chunk_header_size)
        return std::nullopt;
    const std::size_t size = read_little_endian<std::uint32_t>(list.data() + 4);
    const Chunk chunk{list.substr(0, 4), list.substr(chunk_header_size, size), list.size() - chunk_header_size < size};
    list.remove_prefix(std::min(list.size(), chunk_header_size + size + size % 2));
    return chunk;
}

struct StoredFormat : WavFormat {
    std::uint16_t tag = 0;
};

StoredFormat read_format(std::string_view body) {
    const auto word = [&](std::size_t offset) { return read_little_endian<std::uint16_t>(body.data() + offset); };
    const bool extensible = word(0) == extensible_tag && body.size() >= sub_format_offset + 2;
    return {{read_little_endian<std::uint32_t>(body.data() + 4), word(2), word(14)},
            word(extensible ? sub_format_offset : 0)};
}

std::optional<WavSweepMetadata> read_comment(std::string_view list) {
    if (!list.starts_with("INFO"))
        return std::nullopt;
    list.remove_prefix(4);
    while (const std::optional<Chunk> chunk = take_chunk(list)) {
        if (chunk->id == "ICMT" && !chunk->cut_short)
            return parse_wav_sweep_metadata(
                to_valid_utf8(chunk->body.substr(0, chunk->body.find_last_not_of('\0') + 1)));
    }
    return std::nullopt;
}

template <std::size_t Width, class Decode>
void append_decoded(dsp::Signal& samples, std::string_view data, Decode decode) {
    const std::size_t first = samples.size();
    samples.resize(first + data.size() / Width);
    for (std::size_t i = 0; first + i < samples.size(); ++i)
        samples[first + i] = decode(data.data() + i * Width);
}

template <std::size_t Width>
void append_integers(dsp::Signal& samples, std::string_view data) {
    append_decoded<Width>(samples, data, [](const char* bytes) {
        // In the high bytes of a 32-bit integer, every width has the same sign bit and scale.
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < Width; ++i)
            bits |= std::uint32_t{static_cast<unsigned char>(bytes[i])} << 8 * (4 - Width + i);
        return static_cast<std::int32_t>(bits) * 0x1p-31;
    });
}

PhraseStatus append_data(dsp::Signal& samples, const Chunk& chunk, const StoredFormat& format) {
    if (format.tag == float_tag && format.bits == 32)
        append_decoded<4>(samples, chunk.body, [](const char* bytes) { return read_little_endian<float>(bytes); });
    else if (format.tag == pcm_tag && format.bits == 16)
        append_integers<2>(samples, chunk.body);
    else if (format.tag == pcm_tag && format.bits == 24)
        append_integers<3>(samples, chunk.body);
    else if (format.tag == pcm_tag && format.bits == 32)
        append_integers<4>(samples, chunk.body);
    else
        return fail(unsupported_format(format.bits, format.tag));
    if (chunk.cut_short)
        return fail(Phrase("The WAV file ends before its last sample",
                           "Le fichier WAV s'arrête avant son dernier échantillon"));
    return {};
}

dsp::Signal first_channel(dsp::SignalView interleaved, std::size_t channels) {
    dsp::Signal samples((interleaved.size() + channels - 1) / channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = interleaved[i * channels];
    return samples;
}

} // namespace

PhraseResult<std::string> encode_wav_bytes(dsp::SignalView samples, const WavFormat& format,
                                           const std::optional<WavSweepMetadata>& metadata) {
    const std::uint16_t tag = format.bits == 32 ? float_tag : pcm_tag;
    if (format.bits != 16 && format.bits != 24 && format.bits != 32)
        return fail(unsupported_format(format.bits, tag));
    const std::string comment = comment_chunk(metadata);
    const std::size_t data_size = samples.size() * (format.bits / 8u);
    const std::string formats = format_chunks(format, tag, samples.size() / std::max<std::size_t>(format.channels, 1));
    // A chunk of an odd size is followed by a pad byte, as RIFF asks.
    const std::size_t data_pad = data_size % 2;
    const std::size_t riff_size = 4 + formats.size() + chunk_header_size + data_size + data_pad + comment.size();
    if (!std::in_range<std::uint32_t>(riff_size))
        return fail(in_both_languages([] { return os_error_text(EFBIG); }));

    std::string bytes;
    bytes.reserve(chunk_header_size + riff_size);
    append_chunk_header(bytes, "RIFF", riff_size);
    bytes += "WAVE";
    bytes += formats;
    append_chunk_header(bytes, "data", data_size);
    append_samples(bytes, samples, format.bits);
    bytes.append(data_pad, '\0');
    bytes += comment;
    return bytes;
}

PhraseStatus write_wav_file(const std::filesystem::path& path, dsp::SignalView samples, const WavFormat& format,
                            const std::optional<WavSweepMetadata>& metadata) {
    if (const PhraseStatus finite = require_finite_samples(samples); !finite)
        return finite;
    const PhraseResult<std::string> bytes = encode_wav_bytes(samples, format, metadata);
    if (!bytes)
        return fail(bytes.error());
    return in_systems_words(write_file_atomically(path, *bytes));
}

PhraseResult<WavImpulse> decode_wav_bytes(std::string_view bytes) {
    if (bytes.size() < 12 || !bytes.starts_with("RIFF") || bytes.substr(8, 4) != "WAVE")
        return fail(Phrase("Not a valid WAV file", "Fichier WAV invalide"));
    bytes.remove_prefix(12);

    WavImpulse impulse;
    StoredFormat format{{.channels = 0, .bits = 0}};
    while (const std::optional<Chunk> chunk = take_chunk(bytes)) {
        if (chunk->id == "fmt ") {
            if (chunk->body.size() < format_chunk_size)
                return invalid_data();
            format = read_format(chunk->body);
        } else if (chunk->id == "data") {
            if (const PhraseStatus read = append_data(impulse.samples, *chunk, format); !read)
                return fail(read.error());
        } else if (chunk->id == "LIST") {
            if (const std::optional<WavSweepMetadata> metadata = read_comment(chunk->body))
                impulse.metadata = metadata;
        }
    }

    if (format.channels == 0 || format.sample_rate == 0)
        return invalid_data();
    if (format.sample_rate < project::min_measurement_rate_hz || format.sample_rate > project::max_measurement_rate_hz)
        return fail(
            phrase("The WAV file's sample rate, {} Hz, is outside the {} to {} Hz that Korvel imports",
                   "La fréquence d'échantillonnage du fichier WAV, {} Hz, sort des {} à {} Hz que Korvel importe",
                   format.sample_rate, project::min_measurement_rate_hz, project::max_measurement_rate_hz));
    if (format.channels > max_wav_channels)
        return fail(phrase("The WAV file holds {} channels, more than the {} that Korvel reads",
                           "Le fichier WAV contient {} canaux, plus que les {} que Korvel lit", format.channels,
                           max_wav_channels));
    impulse.channels = format.channels;
    if (format.channels > 1) {
        for (std::size_t i = 0; i < impulse.samples.size() && !impulse.other_channels_sound; ++i)
            impulse.other_channels_sound = i % format.channels != 0 && impulse.samples[i] != 0.0;
        impulse.samples = first_channel(impulse.samples, format.channels);
    }
    if (!std::ranges::all_of(impulse.samples,
                             [](double sample) { return std::abs(sample) <= project::max_sample_magnitude; }))
        return fail(
            phrase("WAV file contains invalid samples (NaN, infinite or beyond \u00B1{:.0})",
                   "Le fichier WAV contient des échantillons invalides (NaN, infinis ou au-delà de \u00B1{:.0})",
                   project::max_sample_magnitude));
    impulse.sample_rate = format.sample_rate;
    return impulse;
}

PhraseResult<WavImpulse> read_wav_ir(const std::filesystem::path& path) {
    const Result<std::string> bytes = read_file(path, project::max_measurement_file_bytes);
    return bytes ? decode_wav_bytes(*bytes) : fail(system_phrase(bytes.error()));
}

} // namespace korvel::io
