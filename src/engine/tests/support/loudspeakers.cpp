#include "engine/tests/support/loudspeakers.h"

#include <cmath>
#include <numbers>
#include <random>

namespace korvel::engine::fixtures {

project::Driver driver_at(std::size_t position, dsp::Signal on_axis) {
    project::Driver driver = project::new_driver(position);
    driver.init_fs = rate;
    driver.ir_window_enabled = false;
    driver.measurements.at(0).raw_spk_ir = std::move(on_axis);
    return driver;
}

std::vector<AnglePair> both_orbits(int step_deg) {
    std::vector<AnglePair> directions{{0, 0}};
    for (int angle = step_deg; angle < 180; angle += step_deg)
        directions.insert(directions.end(), {{angle, 0}, {-angle, 0}, {0, angle}, {0, -angle}});
    directions.push_back({180, 0});
    return directions;
}

void measure_directions(project::Driver& driver, std::span<const AnglePair> directions,
                        const std::function<dsp::Signal(AnglePair)>& response_at) {
    driver.measurements.clear();
    for (const AnglePair angles : directions)
        measure(driver, angles, response_at(angles));
    driver.mark_changed();
}

double dipole_gain(AnglePair angles) {
    return std::abs(std::cos((angles.horizontal + angles.vertical) * dsp::radians_per_degree));
}

void cross_over(project::Driver& lower, project::Driver& upper, double freq_hz) {
    lower.has_lp_filter = upper.has_hp_filter = true;
    for (dsp::CrossoverSettings* side : std::initializer_list<dsp::CrossoverSettings*>{&lower.lp, &upper.hp}) {
        side->type_index = dsp::CrossoverType::LinkwitzRiley;
        side->order = 4;
        side->freq = freq_hz;
    }
}

project::Project loudspeaker(std::vector<project::Driver> drivers) {
    project::Project project = project::default_project();
    project.n_speakers = static_cast<std::uint32_t>(drivers.size());
    project.speakers = std::move(drivers);
    project.fs_idx = 1;
    project.n_taps = project.global_fir_n_taps = 1024;
    project.display_mode = project::DisplayMode::Speakers;
    project.show_phase = project.show_gd = true;
    project::ensure_unique_driver_uids(project);
    return project;
}

project::Project four_way_loudspeaker(std::vector<project::Driver> drivers) {
    cross_over(drivers[0], drivers[1], 120.0);
    cross_over(drivers[1], drivers[2], 600.0);
    cross_over(drivers[2], drivers[3], 3000.0);
    project::Project project = loudspeaker(std::move(drivers));
    project.n_taps = 4096;
    project.smooth_idx = 3;
    return project;
}

project::Project two_way() {
    project::Project project = loudspeaker({driver_at(0), driver_at(1)});
    cross_over(project.speakers[0], project.speakers[1], 2000.0);
    return project;
}

project::Project two_way_with_orbits(int step_deg) {
    project::Project project = two_way();
    for (project::Driver& driver : project.speakers)
        measure_directions(driver, both_orbits(step_deg),
                           [](AnglePair angles) { return pulse(100, dipole_gain(angles)); });
    return project;
}

project::Project room(std::vector<dsp::Signal> positions) {
    std::vector<project::Driver> drivers;
    for (dsp::Signal& response : positions)
        drivers.push_back(driver_at(drivers.size(), std::move(response)));
    project::Project project = loudspeaker(std::move(drivers));
    project.mode = project::RoomCalibration{};
    return project;
}

dsp::Signal ringing_room(double mode_hz, double mode_t60_s, unsigned seed) {
    constexpr double room_t60_s = 0.4;
    constexpr double floor = 1e-3;
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    dsp::Signal ir(2 * rate);
    for (std::size_t i = 0; i < ir.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // 60 dB in T60: an amplitude of 10^(-3 t / T60).
        const auto decay = [t](double t60_s) { return std::pow(10.0, -3.0 * t / t60_s); };
        ir[i] = gauss(random) * (decay(room_t60_s) + floor) +
                0.5 * decay(mode_t60_s) * std::sin(2.0 * std::numbers::pi * mode_hz * t + seed);
    }
    return ir;
}

} // namespace korvel::engine::fixtures
