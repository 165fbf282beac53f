#pragma once

#include "app/calibration/spl_reading.h"
#include "app/filters/value_range.h"
#include "app/parts.h"
#include "capture/level_meter.h"
#include "project/change.h"
#include "view/toasts.h"

/// Measuring an SPL calibration: the microphone is read while a calibrator sounds on it, or while pink noise plays and
/// the user reads a sound level meter beside it.
namespace korvel::app {

struct MeasurementChange;
class IrSessions;
struct WindowState;

inline constexpr ValueRange calibrator_level_range_db{60.0, 140.0};
inline constexpr ValueRange calibrator_freq_range_hz{100.0, 4000.0};
inline constexpr ValueRange meter_reading_range_db{30.0, 130.0};

/// A reading at this level or below is taken for silence; no noise is played weaker either.
inline constexpr double spl_silence_dbfs = -70.0;

/// A reading as a calibration keeps it: no lower than the floor that the reading is taken at, and no higher than full
/// scale raised by the most that a microphone's curve can correct.
inline constexpr ValueRange spl_reading_range_dbfs{-200.0, 60.0};

/// One calibration in the making. It is opened, started and stopped by the user, and polled in every frame.
class SplPanel {
public:
    bool open = false;
    project::SplCalibrationMethod method = project::SplCalibrationMethod::Calibrator;
    double calibrator_level_db = 94.0;
    double calibrator_freq_hz = 1000.0;
    project::SplWeighting weighting = project::SplWeighting::C;
    std::size_t output_channel = 0;
    double meter_reading_db = 80.0;
    bool meter_reading_entered = false; ///< It was typed for the noise as it is now.

    /// Opens it without a reading, set up as the present calibration was made.
    void open_for_driver(const std::optional<project::SplCalibration>& present, std::size_t noise_channel);
    /// Fades the noise out and forgets the reading.
    void close();

    /// Starts to read, with the noise if the method has it, once the devices are listed afresh. The error is a text for
    /// the user, and so is `failure()` if the devices cannot be opened later.
    PhraseStatus start(capture::AudioManager& audio);
    /// Stops, and keeps the last reading.
    void stop();
    /// Goes on with the start, takes a new reading when one is due, and reports a meter that has failed.
    void poll(capture::AudioManager& audio, Instant now, view::Toasts& toasts);
    /// Why the last start or reading failed, in the user's language; empty after a start that went well.
    const Phrase& failure() const { return failure_; }
    /// For when the reading no longer goes with the method.
    void discard_reading();

    /// Whether it holds the audio devices.
    bool busy() const { return meter_.has_value(); }
    /// Whether it was started and not stopped since.
    bool started() const { return busy() && !stopping_; }
    /// Whether the input is being read at this moment.
    bool live() const { return started() && meter_->running(); }

    double noise_level_db() const { return noise_level_db_; }
    ValueRange noise_level_range_db() const { return {spl_silence_dbfs, noise_ceiling_db_}; }
    /// The noise that plays follows at once. A reading kept from another level is dropped.
    void set_noise_level_db(double level_db);

    /// The level of the last reading, corrected for the microphone's response.
    std::optional<double> level_dbfs(const std::optional<project::MicCalibration>& mic) const;
    /// The calibration that the last reading makes, without its date, or what the user has to do first.
    Result<project::SplCalibration> calibration(const std::optional<project::MicCalibration>& mic) const;

private:
    bool uses_calibrator() const { return method == project::SplCalibrationMethod::Calibrator; }
    dsp::Curve reading_power() const;
    Status check_reading() const;
    void take_reading(Instant now);

    std::optional<capture::LevelMeter> meter_;
    Phrase failure_;
    bool stopping_ = false;
    double noise_level_db_ = -30.0;
    double noise_ceiling_db_ = -0.5;
    std::size_t input_channel_ = 0;
    double input_gain_compensation_db_ = 0.0;

    std::optional<SplReading> reading_;
    bool reading_clipped_ = false;
    Instant next_reading_;
    Instant clipped_until_; ///< When the last clip has left the stretch that is read.
};

/// Polls the panel of every impulse-response window; `begin_frame` calls it.
void poll_spl_panels(IrSessions& sessions, capture::AudioManager& audio, const Clock& clock, view::Toasts& toasts);

/// Opens a driver's panel on the output of its sweeps. Nothing plays until the user starts it.
void open_spl_panel(IrSessions& sessions, const project::Project& project, const WindowState& windows,
                    std::size_t driver_index);

/// Gives the driver the calibration that its panel has found, if it has, and closes the panel. Returns the change to
/// report.
[[nodiscard]] project::Change apply_spl_panel(SplPanel& panel, const MeasurementChange& change, view::Toasts& toasts,
                                              std::size_t driver_index);

} // namespace korvel::app
