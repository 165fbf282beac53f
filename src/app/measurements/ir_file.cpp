#include "app/measurements/ir_file.h"

#include "app/measurements/import_checks.h"
#include "base/files.h"
#include "base/format.h"
#include "base/language.h"
#include "base/numeric.h"
#include "base/system_words.h"
#include "base/unicode.h"
#include "dsp/signal/response_text.h"
#include "dsp/signal/time_amplitude_text.h"
#include "io/ir_text.h"
#include "io/klippel.h"
#include "io/wav.h"
#include "project/limits.h"

#include <cerrno>
#include <filesystem>

namespace korvel::app {
namespace {

std::string extension_of(const std::filesystem::path& path) {
    return to_lower(path.extension().native());
}

std::unexpected<Phrase> unreadable(const Phrase& reason) {
    return fail(phrase("Error reading file: {}", "Erreur de lecture du fichier\u00a0: {}", reason));
}

/// What a text file holds. One that is no other program's and not Korvel's own list of samples, or that is named as a
/// frequency response, goes to the response reader, which says what keeps it from being one.
ImportKind kind_of_text(std::string_view text, std::string_view extension) {
    if (io::is_klippel_export(text))
        return ImportKind::Klippel;
    if (dsp::looks_like_tmd_text(text))
        return ImportKind::Tmd;
    if (dsp::looks_like_clio_text(text))
        return ImportKind::Clio;
    const bool response =
        dsp::looks_like_frequency_response_text(text) || extension == ".frd" || !io::holds_one_number_a_line(text);
    return response ? ImportKind::Frd : ImportKind::Txt;
}

/// Other programs write degree signs and names in their own code page; the numbers are ASCII in all of them.
Result<std::string> read_measurement_text(const std::filesystem::path& path) {
    Result<std::string> text = read_file(path, project::max_measurement_file_bytes);
    if (text && !is_valid_utf8(*text))
        *text = to_valid_utf8(*text);
    return text;
}

ImportedIr plain_ir(ImportKind kind, dsp::Signal samples, std::size_t sample_rate) {
    return {.kind = kind, .samples = std::move(samples), .sample_rate = sample_rate};
}

/// Takes the harmonics off the front of a capture that was exported with them.
ImportedIr split_at_offset(ImportKind kind, dsp::Signal samples, std::size_t sample_rate,
                           const io::WavSweepMetadata& sweep) {
    if (!sweep.dist || !sweep.trunc_offset || *sweep.trunc_offset >= samples.size())
        return plain_ir(kind, std::move(samples), sample_rate);
    const auto offset = samples.begin() + static_cast<std::ptrdiff_t>(*sweep.trunc_offset);
    ImportedIr ir = plain_ir(kind, dsp::Signal(offset, samples.end()), sample_rate);
    if (sample_rate != 0) {
        ir.distortion = dsp::Signal(samples.begin(), offset);
        ir.sweep = sweep;
    }
    return ir;
}

PhraseResult<ImportedIr> read_wav(const std::filesystem::path& path) {
    PhraseResult<io::WavImpulse> wav = io::read_wav_ir(path);
    if (!wav)
        return fail(phrase("Error reading WAV: {}", "Erreur de lecture du WAV\u00a0: {}", wav.error()));
    if (wav->samples.empty())
        return fail(Phrase("Empty WAV file", "Fichier WAV vide"));
    ImportedIr ir = split_at_offset(ImportKind::Wav, std::move(wav->samples), wav->sample_rate,
                                    wav->metadata.value_or(io::WavSweepMetadata{}));
    ir.channels = wav->channels;
    ir.other_channels_sound = wav->other_channels_sound;
    return ir;
}

PhraseResult<ImportedIr> read_klippel(std::string_view text, std::string_view name) {
    PhraseResult<io::KlippelCurve> curve = io::import_klippel_vacs(text, name);
    if (!curve)
        return fail(curve.error());
    return plain_ir(ImportKind::Klippel, std::move(curve->samples), curve->sample_rate);
}

PhraseResult<ImportedIr> read_time_columns(ImportKind kind, std::string_view text, std::string_view name) {
    const bool tmd = kind == ImportKind::Tmd;
    if (std::optional<dsp::ImpulseResponse> ir = tmd ? dsp::read_tmd_text(text) : dsp::read_clio_text(text))
        return plain_ir(kind, std::move(ir->samples), saturate_cast<std::size_t>(ir->fs));
    return fail(tmd ? phrase("Invalid TMD format: {}", "Format TMD invalide\u00a0: {}", name)
                    : phrase("Invalid CLIO IR format: {}", "Format de RI CLIO invalide\u00a0: {}", name));
}

PhraseResult<std::vector<dsp::FrdPoint>> read_frd_points(std::string_view text) {
    PhraseResult<std::vector<dsp::FrdPoint>> points = dsp::read_frequency_response_text(text);
    if (!points)
        return fail(phrase("it does not read as a frequency response: {}",
                           "il ne se lit pas comme une réponse en fréquence\u00a0: {}", points.error()));
    return std::move(*points);
}

PhraseResult<ImportedIr> read_frd(std::string_view text, std::string_view name, const FrdConversionOptions& options) {
    const PhraseResult<std::vector<dsp::FrdPoint>> points = read_frd_points(text);
    if (!points)
        return fail(points.error());
    dsp::FrdConversion conversion = convert_frd_rows(*points, options);
    if (conversion.magnitude_db.empty())
        return fail(phrase("Empty FRD: {}", "FRD vide\u00a0: {}", name));
    ImportedIr ir =
        plain_ir(ImportKind::Frd, std::move(conversion.samples), saturate_cast<std::size_t>(options.sample_rate));
    ir.read_without_phase = !options.minimum_phase && std::ranges::all_of(*points, [](const dsp::FrdPoint& point) {
        return point.phase_deg == 0.0;
    });
    return ir;
}

PhraseResult<ImportedIr> read_own_text(std::string_view text, std::string_view name) {
    io::IrText read = io::parse_ir_text(text);
    if (read.samples.empty())
        return fail(phrase("No valid samples in TXT: {}", "Aucun échantillon valide dans le TXT\u00a0: {}", name));
    return split_at_offset(ImportKind::Txt, std::move(read.samples), read.sample_rate.value_or(0), read.sweep);
}

PhraseResult<ImportedIr> read_text(const std::filesystem::path& path, std::string_view name,
                                   const FrdConversionOptions& frd_options) {
    const Result<std::string> text = read_measurement_text(path);
    if (!text)
        return unreadable(system_phrase(text.error()));
    switch (const ImportKind kind = kind_of_text(*text, extension_of(path))) {
    case ImportKind::Klippel: return read_klippel(*text, name);
    case ImportKind::Tmd:
    case ImportKind::Clio: return read_time_columns(kind, *text, name);
    case ImportKind::Frd: return read_frd(*text, name, frd_options);
    default: return read_own_text(*text, name);
    }
}

} // namespace

bool has_ir_extension(const std::filesystem::path& path) {
    const std::string extension = extension_of(path);
    return extension == ".wav" || extension == ".txt" || extension == ".frd" || extension == ".tmd";
}

FrdConversionOptions default_frd_options(const project::Driver& driver) {
    FrdConversionOptions options;
    // A driver without a measurement has no rate of its own yet, whatever its field holds.
    if (has_ir(driver) && driver.init_fs != 0)
        options.sample_rate = static_cast<double>(driver.init_fs);
    return options;
}

std::vector<dsp::FrdPoint> read_frd_rows(const std::filesystem::path& path) {
    const std::string extension = extension_of(path);
    if (extension != ".frd" && extension != ".txt")
        return {};
    const Result<std::string> text = read_measurement_text(path);
    if (!text || kind_of_text(*text, extension) != ImportKind::Frd)
        return {};
    return dsp::read_frequency_response_text(*text).value_or(std::vector<dsp::FrdPoint>{});
}

PhraseResult<ImportedIr> apply_imported_ir(const std::filesystem::path& path, std::string_view name,
                                           const FrdConversionOptions& frd_options) {
    // A folder, whatever its name, says so. The reason names no file: whoever reports it puts the name before it.
    const Result<bool> regular = regular_file_exists(path);
    if (!regular)
        return unreadable(in_both_languages([&] { return regular_file_exists(path).error(); }));
    if (!has_ir_extension(path)) {
        // A mistyped path has no known extension either: say that the file is missing, not that its kind is unknown.
        if (!*regular)
            return unreadable(os_error_phrase(ENOENT));
        return unreadable(Phrase("it is no WAV, TXT, FRD or TMD file", "ce n'est pas un fichier WAV, TXT, FRD ni TMD"));
    }
    PhraseResult<ImportedIr> ir = extension_of(path) == ".wav" ? read_wav(path) : read_text(path, name, frd_options);
    if (ir && !has_valid_samples(*ir))
        return fail(in_both_languages([] { return check_ir_content(InvalidSamples{}); }));
    if (ir)
        ir->source_file_name = to_valid_utf8(path.filename().native());
    return ir;
}

} // namespace korvel::app
