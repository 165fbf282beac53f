#pragma once

#include "app/measurements/ir_file.h"
#include "base/language.h"
#include "dsp/signal/types.h"
#include "project/project.h"

#include <cmath>
#include <optional>
#include <variant>

/// What an impulse response must be like to join a driver's measurements.
namespace korvel::app {

/// All measurements of a driver share one rate.
struct OtherSampleRate {
    std::size_t import_rate = 0;
    std::size_t driver_rate = 0;
};

/// A rate outside those that Korvel imports, whatever the file.
struct UnsupportedSampleRate {
    std::size_t rate = 0;
};

/// A sample is NaN, infinite or beyond `max_sample_magnitude`.
struct InvalidSamples {};

/// The main peak, the top of the direct sound, comes after more than 200 ms.
struct LatePeak {
    double peak_ms = 0.0;
};

/// Every sample is zero.
struct SilentResponse {};

/// The first channel of a file of several, the one read, is silent (every sample zero) while another is not.
struct SilentFirstChannel {
    std::uint16_t channels = 0;
};

/// Samples sit flat at the file's peak, at its full scale or any level it was clipped or scaled to, in a row or apart:
/// the measurement was clipped.
struct ClippedResponse {
    double at_ms = 0.0;          ///< Where the first such run begins.
    std::size_t samples = 0;     ///< Its length, or how many there are in all.
    double level_db = 0.0;       ///< Its level, relative to the file's full scale.
    std::size_t places = 1;      ///< 1 for a run in a row; else the number of places they lie in.
    std::size_t longest_run = 1; ///< Where they lie in several places, the most of them in a row in one.

    /// Whether the run is at full scale, as shown to a tenth of a dB.
    bool at_full_scale() const { return std::abs(level_db) < 0.05; }
};

/// What to do again for a clipped response, as a clause in lower case in each language. A top at the file's
/// full scale was cut where the file was recorded, so less level there mends it; a top under full scale was cut
/// before the file was scaled, by the interface's input or a program that processed the response, where less level
/// is the remedy, not at this file's own full scale.
Text less_level_advice(const ClippedResponse& clipped);

/// Every sample is held for `repeats` samples, as a rate raised without interpolation (a zero-order hold) leaves it:
/// its steps are no measurement's, and equal samples at its top no clipping's.
struct HeldSamples {
    std::size_t repeats = 0;
    /// How the held samples are clipped, judged at their own rate, in the file's samples and milliseconds.
    std::optional<ClippedResponse> clipped;
    /// Every held sample lies on the top, of the other polarity than the one before: a tone at half its own rate,
    /// which is sample for sample a tone of `2 repeats` samples a period clipped on every crest. No sample tells which
    /// it was, and `clipped` is that top.
    bool held_or_clipped = false;
};

/// A room position longer than the analysis keeps.
struct TooLongResponse {
    double length_s = 0.0;
    std::size_t samples = 0;      ///< Its length, which a length in seconds only just over the bound hides.
    std::size_t most_samples = 0; ///< The bound at its rate.
};

/// Shorter than one period of the lowest frequency that the window it is imported into reads of it.
struct TooShortResponse {
    double length_ms = 0.0;
    std::size_t samples = 0;
    double lowest_read_hz = 0.0;   ///< The lowest frequency read of it.
    std::size_t least_samples = 0; ///< One period of it at the file's rate.
};

using ImportRefusal = std::variant<UnsupportedSampleRate, OtherSampleRate, InvalidSamples, LatePeak, SilentResponse,
                                   SilentFirstChannel, TooShortResponse, HeldSamples, ClippedResponse, TooLongResponse>;

/// What a response is measured for. A room's positions keep their whole decay; a loudspeaker's response is cut after
/// its tail.
enum class ResponseUse : std::uint8_t { Loudspeaker, RoomPosition };

/// The longest response a room position keeps, from its first sample.
inline constexpr double longest_room_response_s = 30.0;

/// A constant offset under the samples, read where the response has died away.
struct DcOffset {
    double amplitude = 0.0; ///< Signed, in the samples' unit.
    double level_db = 0.0;  ///< Relative to the main peak.
};

/// What the user should know of a response that can be stored.
struct ImportWarnings {
    std::optional<double> late_peak_ms;    ///< The direct sound's peak, when it comes after more than 20 ms.
    std::optional<double> low_level_db;    ///< The top of the spectrum, when it is under -25 dB.
    std::optional<DcOffset> dc_offset;     ///< Taken out of a room position; only reported for a loudspeaker.
    std::optional<std::uint16_t> channels; ///< A file of several channels, of which the first is read.
};

/// What the user is told of a file of `channels` channels, whose first is read.
std::string first_channel_notice(std::uint16_t channels);

/// The top of the response's spectrum, in dB, when it is under -25 dB: a response without signal.
std::optional<double> low_level_db(dsp::SignalView ir, double fs);

/// The use of the project's measurements.
ResponseUse response_use(const project::Project& project);

/// The offset of a response whose last tenth is ruled by a constant rather than by its noise, and whose two tenths
/// before hold the same constant.
std::optional<DcOffset> dc_offset(dsp::SignalView samples);

/// Whether every sample of the response and of its distortion part is a number within `max_sample_magnitude`.
bool has_valid_samples(const ImportedIr& ir);

/// The refusal of a response at this rate in this direction, if the driver's other measurements have another.
std::optional<OtherSampleRate> check_sample_rate(const project::Driver& driver, AnglePair angles,
                                                 std::size_t sample_rate);

/// What a file's own samples must be, whatever they are imported into: not silent, nor silent in the first channel, the
/// one read, while another is not; at least one period long of `lowest_read_hz`, the lowest frequency that the window
/// it is imported into reads of it (0 where none is read); and, unless it is one of our own captures, not held sample
/// by sample and a WAV file's not clipped. Every reader of a file into a measurement or a capture asks it.
std::optional<ImportRefusal> check_file_samples(const ImportedIr& ir, double lowest_read_hz = 0.0);

/// The lowest frequency read of a response imported for `use`: a room position's lowest octave band's lower edge. A
/// loudspeaker's curves are read at every bin of a padded transform, from 0 Hz, and need no least length.
double lowest_read_hz(ResponseUse use);

/// The lowest frequency read of a response imported into the driver in this direction: a room position's as above; a
/// loudspeaker's on-axis response, when the driver has a near-field splice, as the splice's far field; else none.
double lowest_read_hz(const project::Driver& driver, AnglePair angles, ResponseUse use);

/// What an import says, before a file is chosen, of the least length that `check_file_samples` holds it to: one period
/// of `lowest_read_hz`.
Phrase least_length_note(double lowest_read_hz);

/// Checks the rate, the samples (finite, `check_file_samples` with `lowest_read_hz`, a room position not too long) and,
/// unless it is one of our own captures, the peak's time, the level and the offset.
std::expected<ImportWarnings, ImportRefusal> check_imported_measurement(const project::Driver& driver, AnglePair angles,
                                                                        const ImportedIr& ir,
                                                                        ResponseUse use = ResponseUse::Loudspeaker);

/// A refusal in the user's words.
std::string check_ir_content(const ImportRefusal& refusal);

} // namespace korvel::app
