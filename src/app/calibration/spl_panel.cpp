#include "app/calibration/spl_panel.h"

#include "app/measurements/driver_calibrations.h"
#include "app/measurements/ir_session.h"
#include "app/state/window_state.h"
#include "base/language.h"
#include "engine/rebuild/spl_level.h"

namespace korvel::app {
namespace {

constexpr double reading_seconds = 1.5;
constexpr Duration reading_interval = std::chrono::milliseconds(250);

/// How far the whole input may stand above a calibrator's tone: at 3 dB, half of it is something else.
constexpr double tone_margin_db = 3.0;

/// How much a steady level wanders within one reading.
constexpr double tone_drift_db = 0.5;
constexpr double noise_drift_db = 1.5;

double plain_level_db(dsp::CurveView power) {
    return engine::corrected_level_db(power, std::nullopt);
}

} // namespace

void SplPanel::open_for_driver(const std::optional<project::SplCalibration>& present, std::size_t noise_channel) {
    close();
    open = true;
    output_channel = noise_channel;
    if (!present)
        return;
    method = present->method;
    weighting = present->weighting;
    if (uses_calibrator()) {
        calibrator_level_db = present->reference_spl_db;
        calibrator_freq_hz = present->reference_freq_hz;
    }
}

void SplPanel::close() {
    stop();
    discard_reading();
    failure_ = {};
    open = false;
}

PhraseStatus SplPanel::start(capture::AudioManager& audio) {
    capture::LevelMeterRequest request{.noise_channel = output_channel};
    if (!uses_calibrator()) {
        request.noise = spl_noise(audio.settings.sample_rate);
        noise_ceiling_db_ = noise_level_ceiling_db(request.noise);
        request.noise_level_db = noise_level_db_ = min_of(noise_level_db_, noise_ceiling_db_);
    }
    PhraseResult<capture::LevelMeter> meter = capture::LevelMeter::start(audio, std::move(request));
    failure_ = meter ? Phrase() : meter.error();
    if (!meter)
        return fail(meter.error());
    meter_ = std::move(*meter);
    stopping_ = false;
    input_channel_ = audio.settings.measurement_input_channel;
    input_gain_compensation_db_ = audio.settings.input_gain_compensation_db;
    next_reading_ = clipped_until_ = {};
    discard_reading();
    return {};
}

void SplPanel::stop() {
    stopping_ = true;
    if (meter_)
        meter_->stop();
}

void SplPanel::poll(capture::AudioManager& audio, Instant now, view::Toasts& toasts) {
    if (meter_)
        meter_->poll(audio);
    if (meter_ && meter_->finished()) {
        if (const std::optional<Phrase> error = meter_->error()) {
            failure_ = *error;
            toasts.error(*error, view::until_closed);
            discard_reading();
        }
        meter_.reset();
    }
    if (live() && now >= next_reading_)
        take_reading(now);
}

void SplPanel::take_reading(Instant now) {
    next_reading_ = now + reading_interval;
    const std::vector<float> samples = meter_->recent_samples(reading_seconds);
    if (meter_->take_clipped())
        clipped_until_ = now + from_seconds(reading_seconds);
    if (samples.size() < static_cast<std::size_t>(reading_seconds * meter_->sample_rate()))
        return;
    reading_ = analyse_spl_reading(samples, meter_->sample_rate());
    reading_clipped_ = now < clipped_until_;
}

void SplPanel::discard_reading() {
    reading_.reset();
    meter_reading_entered = false;
}

void SplPanel::set_noise_level_db(double level_db) {
    noise_level_db_ = noise_level_range_db().clamp(level_db);
    meter_reading_entered = false;
    if (started())
        meter_->set_noise_level_db(noise_level_db_);
    else
        discard_reading();
}

dsp::Curve SplPanel::reading_power() const {
    return uses_calibrator() ? tone_power(*reading_, calibrator_freq_hz) : weighted_power(*reading_, weighting);
}

std::optional<double> SplPanel::level_dbfs(const std::optional<project::MicCalibration>& mic) const {
    if (!reading_)
        return std::nullopt;
    return max_of(engine::corrected_level_db(reading_power(), mic), spl_reading_range_dbfs.min);
}

Status SplPanel::check_reading() const {
    if (!reading_)
        return fail(tr("There is no reading yet.", "Il n'y a pas encore de lecture."));
    if (reading_clipped_)
        return fail(tr("The input clips: lower the input gain.", "L'entrée écrête\u00a0: baissez le gain d'entrée."));
    const double level_db = plain_level_db(reading_power());
    const double input_db = plain_level_db(reading_->bands);
    if (uses_calibrator() && input_db > spl_silence_dbfs && input_db - level_db > tone_margin_db)
        return fail(trf("No tone at {:.0} Hz: switch the calibrator on, or check its frequency.",
                        "Pas de signal à {:.0} Hz\u00a0: allumez le calibreur, ou vérifiez sa fréquence.",
                        calibrator_freq_hz));
    if (level_db <= spl_silence_dbfs)
        return fail(tr("The level is too low: check the microphone's input and its gain.",
                       "Le niveau est trop faible\u00a0: vérifiez l'entrée du micro et son gain."));
    if (reading_->drift_db > (uses_calibrator() ? tone_drift_db : noise_drift_db))
        return fail(tr("The level is not steady yet.", "Le niveau n'est pas encore stable."));
    if (!uses_calibrator() && !meter_reading_entered)
        return fail(tr("Type in the meter's reading.", "Saisissez la lecture du sonomètre."));
    return {};
}

Result<project::SplCalibration> SplPanel::calibration(const std::optional<project::MicCalibration>& mic) const {
    if (const Status usable = check_reading(); !usable)
        return fail(usable.error());
    const double reference_db = uses_calibrator() ? calibrator_level_db : meter_reading_db;
    const double measured_dbfs = *level_dbfs(mic);
    return project::SplCalibration{.full_scale_spl_db = reference_db - measured_dbfs,
                                   .method = method,
                                   .reference_spl_db = reference_db,
                                   .reference_freq_hz = calibrator_freq_hz,
                                   .weighting = weighting,
                                   .measured_level_dbfs = measured_dbfs,
                                   .input_channel = input_channel_,
                                   .input_gain_compensation_db = input_gain_compensation_db_,
                                   .mic_calibration_name = mic ? std::optional(mic->name) : std::nullopt,
                                   .reading_power = reading_power()};
}

void poll_spl_panels(IrSessions& sessions, capture::AudioManager& audio, const Clock& clock, view::Toasts& toasts) {
    for (std::size_t index = 0; index < project::max_drivers; ++index)
        sessions[index].spl_panel.poll(audio, clock.now(), toasts);
}

void open_spl_panel(IrSessions& sessions, const project::Project& project, const WindowState& windows,
                    std::size_t driver_index) {
    sessions[driver_index].spl_panel.open_for_driver(project.speakers[driver_index].spl_calibration,
                                                     windows.speaker_ir_windows[driver_index].capture.output_channel);
}

project::Change apply_spl_panel(SplPanel& panel, const MeasurementChange& change, view::Toasts& toasts,
                                std::size_t driver_index) {
    Result<project::SplCalibration> found =
        panel.calibration(change.project.speakers[driver_index].mic_calibration_full);
    if (!found)
        return project::Change::None;
    found->date = spl_calibration_date();
    toasts.success(phrase("SPL calibration applied: 0 dBFS = {:.1} dB SPL",
                          "Calibration SPL appliquée\u00a0: 0 dBFS = {:.1} dB SPL", found->full_scale_spl_db));
    project::Change changed = set_spl_calibration(change, driver_index, std::move(*found));
    // One unit for all: curves in dB SPL and in digital units could not be summed.
    changed |= set_spl_calibration_enabled_for_all(change, true);
    panel.close();
    return changed;
}

} // namespace korvel::app
