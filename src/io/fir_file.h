#pragma once

#include "base/language.h"
#include "base/result.h"
#include "dsp/signal/types.h"

#include <filesystem>

/// The files in which one FIR filter leaves the program.
namespace korvel::io {

/// How the coefficients are laid out.
enum class FirLayout { Binary, DecimalRow, DecimalColumn, Scientific, Armonia, Wav, CArray };

/// A row of the table of FIR formats.
struct FirExportFormat {
    std::string_view name;
    std::vector<std::string_view> aliases; ///< What the assistant calls it.
    Text file_type;                        ///< For a save dialog.
    std::string_view extension;
    FirLayout layout;
    std::uint16_t bits = 64; ///< Of one coefficient.
    std::uint16_t channels = 1;
};

/// The fifteen formats, in the order of a project's `fmt_type_idx`.
std::span<const FirExportFormat> fir_export_formats();

/// The format of an index; the first for an index past the table.
const FirExportFormat& fir_export_format(std::size_t index);

/// What the header of a C array tells of a filter.
struct FirExportInfo {
    std::uint32_t sample_rate = 0;
    std::size_t raw_len = 0; ///< The taps before the padding.
    std::size_t padding = 0;
    double delay_ms = 0.0;
};

/// Writes the coefficients, which include their padding. An integer WAV is scaled down when it would clip.
/// A failure is logged, and leaves an existing file as it was.
PhraseStatus write_fir_file(const std::filesystem::path& path, dsp::SignalView coefficients,
                            const FirExportFormat& format, const FirExportInfo& info);

/// Each sample in its shortest decimal form, with nothing after the last.
std::string decimal_samples(dsp::SignalView samples, char separator = '\n');

/// The gain that brings the largest sample down to 1; exactly 1 when none is larger.
double peak_limiting_gain(dsp::SignalView samples);

} // namespace korvel::io
