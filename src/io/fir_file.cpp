#include "io/fir_file.h"

#include "base/files.h"
#include "base/log.h"
#include "base/numeric.h"
#include "base/system_words.h"
#include "base/unicode.h"
#include "io/finite_samples.h"
#include "io/little_endian.h"
#include "io/wav.h"
#include "project/limits.h"
#include "project/version.h"

#include <algorithm>
#include <array>

namespace korvel::io {
namespace {

/// The largest magnitude, or 1 when that is larger.
double full_scale_of(dsp::SignalView samples) {
    double peak = 1.0;
    for (const double sample : samples)
        peak = max_of(peak, std::abs(sample));
    return peak;
}

std::string joined_samples(dsp::SignalView samples, Pattern<1> pattern, char separator) {
    std::string text;
    for (const double sample : samples) {
        if (!text.empty())
            text += separator;
        sformat_to(text, pattern, sample);
    }
    return text;
}

template <class Real>
std::string binary_samples(dsp::SignalView samples) {
    std::string bytes;
    for (const double sample : samples)
        append_little_endian(bytes, static_cast<Real>(sample));
    return bytes;
}

std::string armonia_text(dsp::SignalView coefficients, std::uint32_t sample_rate) {
    std::string text =
        sformat("/* Fs(Hz)=   {:>8.4}K */\n/* Coef Line Format= Index & Coef */\n", sample_rate / 1000.0);
    for (std::size_t i = 0; i < coefficients.size(); ++i)
        sformat_to(text, "{}, {:.16}\n", i, coefficients[i]);
    return text;
}

PhraseResult<std::string> wav_bytes(dsp::SignalView coefficients, const FirExportFormat& format,
                                    std::uint32_t sample_rate) {
    const double full_scale = format.bits == 32 ? 1.0 : full_scale_of(coefficients);
    dsp::Signal frames;
    for (const double coefficient : coefficients)
        frames.insert(frames.end(), format.channels, coefficient / full_scale);
    return encode_wav_bytes(frames, {sample_rate, format.channels, format.bits});
}

/// The words that C keeps for itself, from C89's to C23's.
constexpr auto c_keywords = std::to_array<std::string_view>({
    "auto",     "break",     "case",           "char",          "const",      "continue", "default",       "do",
    "double",   "else",      "enum",           "extern",        "float",      "for",      "goto",          "if",
    "int",      "long",      "register",       "return",        "short",      "signed",   "sizeof",        "static",
    "struct",   "switch",    "typedef",        "union",         "unsigned",   "void",     "volatile",      "while",
    "inline",   "restrict",  "_Bool",          "_Complex",      "_Imaginary", "_Alignas", "_Alignof",      "_Atomic",
    "_Generic", "_Noreturn", "_Static_assert", "_Thread_local", "alignas",    "alignof",  "bool",          "constexpr",
    "false",    "nullptr",   "static_assert",  "thread_local",  "true",       "typeof",   "typeof_unqual",
});

/// A name that every C compiler takes, C89's included: ASCII letters, digits and '_', not starting with a digit, and
/// no word of the language.
std::string sanitize_c_identifier(std::string_view text) {
    std::string name = ascii_identifier(text);
    if (name.front() >= '0' && name.front() <= '9')
        name.insert(name.begin(), '_');
    if (std::ranges::find(c_keywords, name) != c_keywords.end())
        name += '_';
    return name;
}

template <class Real>
std::string c_array_rows(dsp::SignalView coefficients) {
    constexpr std::size_t row_length = 4;
    std::string rows;
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        const auto value = static_cast<Real>(coefficients[i]);
        const bool last = i + 1 == coefficients.size();
        rows += i % row_length == 0 ? "\t" : "  ";
        rows += value == 0 ? " 0" : sformat("{:e}", value);
        rows += last ? "\n" : (i + 1) % row_length == 0 ? ",\n" : ",";
    }
    return rows;
}

std::string c_array_text(dsp::SignalView coefficients, bool single, const std::string& stem,
                         const FirExportInfo& info) {
    return sformat("/*\n"
                   "\tFIR array exported with Korvel v{}\n"
                   "\tfs: {} Hz\n"
                   "\traw length: {} samples\n"
                   "\tpadding: {} samples\n"
                   "\ttotal length: {} samples\n"
                   "\tFIR delay: {:.3} ms\n"
                   "*/\n"
                   "const {} {}[{}] = {{\n{}}};\n",
                   project::app_version, info.sample_rate, info.raw_len, info.padding, coefficients.size(),
                   info.delay_ms, single ? "float" : "double",
                   sanitize_c_identifier(!stem.empty() && is_valid_utf8(stem) ? stem : "fir_coefficients"),
                   coefficients.size(),
                   single ? c_array_rows<float>(coefficients) : c_array_rows<double>(coefficients));
}

PhraseResult<std::string> encode(dsp::SignalView coefficients, const FirExportFormat& format, const std::string& stem,
                                 const FirExportInfo& info) {
    const bool single = format.bits == 32;
    switch (format.layout) {
    case FirLayout::Binary: return single ? binary_samples<float>(coefficients) : binary_samples<double>(coefficients);
    case FirLayout::DecimalRow: return decimal_samples(coefficients, ',');
    case FirLayout::DecimalColumn: return decimal_samples(coefficients);
    case FirLayout::Scientific: return joined_samples(coefficients, "{:.16e}", '\n');
    case FirLayout::Armonia: return armonia_text(coefficients, info.sample_rate);
    case FirLayout::Wav: return wav_bytes(coefficients, format, info.sample_rate);
    case FirLayout::CArray: break;
    }
    return c_array_text(coefficients, single, stem, info);
}

std::string logged_destination(const FirExportFormat& format) {
    switch (format.layout) {
    case FirLayout::Binary: return sformat("(FLOAT{}LE) to", format.bits);
    case FirLayout::Armonia: return "(Armonia) to";
    case FirLayout::Wav: return "to WAV";
    case FirLayout::CArray: return "(C array) to";
    default: return sformat("({}) to", format.extension);
    }
}

} // namespace

std::span<const FirExportFormat> fir_export_formats() {
    using enum FirLayout;
    constexpr Text binary{"Binary", "Binaire"};
    constexpr Text csv{"CSV", "CSV"};
    constexpr Text text{"Text", "Texte"};
    constexpr Text armonia{"Powersoft Armonia", "Powersoft Armonia"};
    constexpr Text wav{"WAV Audio", "Audio WAV"};
    constexpr Text c_array{"C Array", "Tableau C"};
    static const FirExportFormat formats[] = {
        {"Binary - f32", {"bin_f32", "binary", "f32", "float32"}, binary, "bin", Binary, 32},
        {"Binary - f64", {"bin_f64", "f64", "float64"}, binary, "bin", Binary},
        {"CSV - row decimal", {"csv_row"}, csv, "csv", DecimalRow},
        {"CSV - column decimal", {"csv_column", "csv"}, csv, "csv", DecimalColumn},
        {"Text - decimal", {"txt", "text", "decimal"}, text, "txt", DecimalColumn},
        {"Text - scientific", {"txt_scientific", "scientific"}, text, "txt", Scientific},
        {"Text - Powersoft Armonia", {"armonia", "powersoft"}, armonia, "txt", Armonia},
        {"WAV - i16 (mono)", {"wav_i16"}, wav, "wav", Wav, 16},
        {"WAV - i24 (mono)", {"wav_i24"}, wav, "wav", Wav, 24},
        {"WAV - f32 (mono)", {"wav_f32", "wav"}, wav, "wav", Wav, 32},
        {"WAV - i16 (stereo)", {"wav_i16_stereo"}, wav, "wav", Wav, 16, 2},
        {"WAV - i24 (stereo)", {"wav_i24_stereo"}, wav, "wav", Wav, 24, 2},
        {"WAV - f32 (stereo)", {"wav_f32_stereo"}, wav, "wav", Wav, 32, 2},
        {"C array - f32", {"c_f32", "c_array", "c"}, c_array, "c", CArray, 32},
        {"C array - f64", {"c_f64"}, c_array, "c", CArray},
    };
    static_assert(std::size(formats) == project::max_fmt_type_idx + 1, "a project's format index names one of these");
    return formats;
}

const FirExportFormat& fir_export_format(std::size_t index) {
    return fir_export_formats()[index < fir_export_formats().size() ? index : 0];
}

PhraseStatus write_fir_file(const std::filesystem::path& path, dsp::SignalView coefficients,
                            const FirExportFormat& format, const FirExportInfo& info) {
    const PhraseStatus finite = require_finite_samples(coefficients);
    const PhraseResult<std::string> bytes =
        finite ? encode(coefficients, format, path.stem(), info) : PhraseResult<std::string>(fail(finite.error()));
    const PhraseStatus written = bytes ? in_systems_words(write_file_atomically(path, *bytes)) : fail(bytes.error());
    if (!written)
        log::error("Failed to export FIR {} {}: {}", logged_destination(format), path, written.error().en);
    return written;
}

std::string decimal_samples(dsp::SignalView samples, char separator) {
    return joined_samples(samples, "{}", separator);
}

double peak_limiting_gain(dsp::SignalView samples) {
    return 1.0 / full_scale_of(samples);
}

} // namespace korvel::io
