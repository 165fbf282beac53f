#include "acoustics/splice/application.h"
#include "acoustics/splice/far_field.h"
#include "app/splice/splice_cache.h"
#include "app/splice/splice_settling.h"
#include "app/splice/tests/support/vented_box.h"
#include "dsp/signal/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace korvel::app {
namespace {

constexpr double rate = fixtures::vented_box_rate;
constexpr double sound_speed = 343.0;

struct BoxCase {
    double tuning_hz;
    double distance_m;
};

/// A box measured on axis, its splice settled on it as the wizard settles it, with the far-field window 15 ms past
/// the direct sound, and applied.
struct SplicedBox {
    project::Driver driver;
    SpliceCache cache;

    explicit SplicedBox(BoxCase box) {
        driver.init_fs = static_cast<std::size_t>(rate);
        driver.measurements.clear();
        project::OffAxisMeasurement on_axis;
        on_axis.raw_spk_ir = fixtures::vented_box_far_capture(box.tuning_hz, box.distance_m);
        driver.measurements.push_back(on_axis);
        project::SpliceProject splice = fixtures::vented_box_splice(box.tuning_hz);
        splice.far_field_ref =
            project::FarFieldReference{project::EnclosureFace::Front, box.distance_m * 1000.0, 0.0, -85.0};
        splice.far_field_window_stop_ms = box.distance_m / sound_speed * 1000.0 + 15.0;
        (void)settle_splice(splice, driver, cache);
        driver.nearfield_splice = std::move(splice);
        (void)acoustics::apply_splice_to_measurements(driver, driver.nearfield_splice->geometry,
                                                      acoustics::SpliceTransferModel::EdgeModel, false, false);
    }
};

double db(std::complex<double> value) {
    return 20.0 * std::log10(std::abs(value));
}

const BoxCase boxes[] = {{35.0, 0.5}, {35.0, 1.0}, {35.0, 2.0}, {50.0, 0.5}, {50.0, 1.0},
                         {50.0, 2.0}, {70.0, 0.5}, {70.0, 1.0}, {70.0, 2.0}};

/// The box's level above its baffle step, where the response is flat.
double pass_band_db(BoxCase box) {
    double loudest = -1e9;
    for (double f = 200.0; f < 2000.0; f *= 1.1)
        loudest = std::max(loudest, db(fixtures::vented_box_far_field(box.tuning_hz, box.distance_m, f)));
    return loudest;
}

std::vector<dsp::Complex> held_spectrum(const project::OffAxisMeasurement& measurement) {
    return dsp::rfft_padded(measurement.spliced_ir.span(), acoustics::far_field_length);
}

/// Below the transition the stored response is the prediction of the box, down to the floor that what the blend
/// spreads before the capture's time zero leaves when it is not held: flat, more than 50 dB under the pass band for
/// these boxes and distances (53 to 85 dB), where the box's own response falls under it, below 15 to 30 Hz. Above it
/// the prediction of this box lies within 5 dB of the closed form: what its separation and the edge model's baffle
/// make of it, not the blend's.
TEST(SplicedLowEnd, TheStoredResponseFollowsTheBoxDownToItsFloor) {
    for (const BoxCase& box : boxes) {
        SplicedBox spliced(box);
        const std::vector<dsp::Complex> held = held_spectrum(spliced.driver.measurements[0]);
        const double pass_db = pass_band_db(box);
        const double bin_hz = rate / static_cast<double>(acoustics::far_field_length);
        for (double f = 1.0; f < spliced.driver.nearfield_splice->transition_start_hz; f *= 1.1) {
            const auto k = static_cast<std::size_t>(std::round(f / bin_hz));
            const double closed_db =
                db(fixtures::vented_box_far_field(box.tuning_hz, box.distance_m, static_cast<double>(k) * bin_hz)) -
                pass_db;
            const double held_db = db(held[k]) - pass_db;
            const std::string where = std::to_string(box.tuning_hz) + " Hz box, " + std::to_string(box.distance_m) +
                                      " m, at " + std::to_string(f) + " Hz";
            if (closed_db > -45.0) {
                EXPECT_NEAR(held_db, closed_db, 5.0) << where;
            }
            EXPECT_LT(held_db, std::max(closed_db + 5.0, -50.0)) << where;
        }
    }
}

} // namespace
} // namespace korvel::app
