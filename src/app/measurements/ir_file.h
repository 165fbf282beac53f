#pragma once

#include "app/measurements/frd_conversion.h"
#include "base/language.h"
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
    /// A frequency response whose phases are all 0, read as zero phase: the bass loses what rang before the delay.
    bool read_without_phase = false;
    std::string source_file_name;      ///< The name of the file, kept with the measurement.
    std::uint16_t channels = 1;        ///< A WAV file's, of which `samples` is the first.
    bool other_channels_sound = false; ///< Whether a WAV file's other channels hold a sample that is not zero.
};

/// What an import says of a file that `read_without_phase`.
inline constexpr Text no_phase_notice{"no phase in the file: the minimum-phase option reads it exactly",
                                      "pas de phase dans le fichier\u00a0: l'option Phase minimale le lit exactement"};

/// Whether its name ends like a file that can be imported.
bool has_ir_extension(const std::filesystem::path& path);

/// The options that a frequency response is converted with for this driver when nobody has chosen any.
FrdConversionOptions default_frd_options(const project::Driver& driver);

/// The rows of a file that holds a frequency response; none for any other file, or one that does not read.
std::vector<dsp::FrdPoint> read_frd_rows(const std::filesystem::path& path);

/// Reads a WAV, TXT, TMD, CLIO, Klippel or FRD file. Every sample is finite. `name` is for the messages.
PhraseResult<ImportedIr> apply_imported_ir(const std::filesystem::path& path, std::string_view name,
                                           const FrdConversionOptions& frd_options);

} // namespace korvel::app
