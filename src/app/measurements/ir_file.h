#pragma once

#include "app/measurements/frd_conversion.h"
#include "base/result.h"
#include "io/wav_metadata.h"

#include <filesystem>

/// Reads a measurement file of any kind.
namespace korvel::app {

/// The rates that a user may give to a file that has none.
inline constexpr double min_import_rate_hz = 8000.0;
inline constexpr double max_import_rate_hz = 384000.0;

enum class ImportKind : std::uint8_t { Wav, Tmd, Clio, Frd, Txt, Klippel };

/// What one file holds.
struct ImportedIr {
    ImportKind kind = ImportKind::Txt;
    Samples samples;
    std::size_t sample_rate = 0;               ///< 0 only for a `Txt` that does not give it: ask for it, and set it.
    Samples distortion;                        ///< What came before `samples` in the capture.
    std::optional<io::WavSweepMetadata> sweep; ///< Only for one of our own captures, exported with its distortion.
};

/// Whether its name ends like a file that can be imported.
bool has_ir_extension(const std::filesystem::path& path);

/// The options that a frequency response is converted with for this driver when nobody has chosen any.
FrdConversionOptions default_frd_options(const project::Driver& driver);

/// The rows of a file that holds a frequency response; none for any other file.
std::vector<dsp::FrdPoint> read_frd_rows(const std::filesystem::path& path);

/// Reads a WAV, TXT, TMD, CLIO, Klippel or FRD file. Every sample is finite. `name` is for the messages.
Result<ImportedIr> apply_imported_ir(const std::filesystem::path& path, std::string_view name,
                                     const FrdConversionOptions& frd_options);

} // namespace korvel::app
