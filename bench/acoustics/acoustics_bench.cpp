#include "acoustics/directivity/revised_sound_power.h"
#include "acoustics/rotation/offaxis_rebuild.h"
#include "acoustics/solve/solve_computation.h"
#include "bench/support/goal.h"

#include <cmath>
#include <numbers>

namespace korvel::acoustics {
namespace {

using namespace bench;

constexpr double fs = 48'000.0;

/// A decaying impulse response of 16,384 samples.
std::vector<double> response(double gain) {
    std::vector<double> ir(16'384);
    for (std::size_t i = 200; i < ir.size(); ++i)
        ir[i] = gain * std::exp(-static_cast<double>(i - 200) / 300.0) * std::cos(0.3 * static_cast<double>(i));
    return ir;
}

/// A box 300 × 500 × 300 mm with a woofer of 300 cm² low on its front, solved once.
SharedTransfer solved_box() {
    static const SharedTransfer solved = [] {
        const EnclosureSolveDescription description{
            .elements = {{.shape = SolveDisk{std::sqrt(300e-4 / std::numbers::pi)},
                          .index = 7,
                          .centre_mm = {0, -100, 150},
                          .normal = {0, 0, 1}}},
            .box_mm = {300, 500, 300}};
        SolveProgress progress;
        return std::make_shared<const EnclosureTransfer>(compute_enclosure_solve(description, false, progress).value());
    }();
    return solved;
}

/// 72 measurements in each plane of a box whose turntable axis stood behind and beside its front.
struct TwoPlanes {
    project::Enclosure enclosure{.id = 1, .shape = project::Parallelepiped{300, 500, 300}};
    project::SpeakerGeometry geometry;
    std::vector<std::vector<double>> irs;
    std::vector<PlaneMeasurement> records;

    TwoPlanes() {
        enclosure.horizontal = {.axis_depth_mm = 80, .axis_lateral_mm = 20, .mic_distance_mm = 2000};
        enclosure.vertical = {.axis_depth_mm = 80, .axis_lateral_mm = -30, .mic_distance_mm = 2000};
        geometry = {.enclosures = {enclosure}, .calculation_distance_mm = 2000.0};
        for (int angle = -175; angle <= 180; angle += 5)
            irs.push_back(response(1.0 / (1.0 + std::abs(angle) / 90.0)));
        for (std::size_t i = 0; i < irs.size(); ++i)
            records.push_back({.response = irs[i], .nominal_angle_deg = -175.0 + 5.0 * static_cast<double>(i)});
    }

    void rebuild(const SharedTransfer& field) const {
        for (const Plane plane : {Plane::Horizontal, Plane::Vertical}) {
            const RotationPlane rotation{.frame = driver_measurement_frame(geometry, enclosure, plane, {0, 0, 0.15}),
                                         .source_m = {0, -0.1, 0.15},
                                         .cones = {{7, {0, -100, 150}, 300.0}},
                                         .field = field};
            benchmark::DoNotOptimize(rebuild_offaxis_plane(records, rotation, fs, std::nullopt));
        }
    }
};

/// Rebuilds both planes about the reference point, the solved field evaluated afresh at every place.
void rebuild_two_planes_with_a_solved_field(benchmark::State& state) {
    const TwoPlanes planes;
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_shared<EnclosureTransfer>(*solved_box());
        fresh->cache = std::make_shared<EnclosureTransfer::TransferCache>();
        state.ResumeTiming();
        planes.rebuild(fresh);
    }
    goal_in_t(state, 150.0);
}
BENCHMARK(rebuild_two_planes_with_a_solved_field)->Unit(benchmark::kMillisecond);

/// The same once the field at those places is kept with the solve, as in every rebuild after the first.
void rebuild_two_planes_with_the_field_kept(benchmark::State& state) {
    const TwoPlanes planes;
    const SharedTransfer solved = solved_box();
    planes.rebuild(solved);
    for (auto _ : state)
        planes.rebuild(solved);
    goal_in_t(state, 150.0);
}
BENCHMARK(rebuild_two_planes_with_the_field_kept)->Unit(benchmark::kMillisecond);

/// The revised sound power of a three-way measured every 10° in both orbits.
void revised_sound_power_of_a_three_way(benchmark::State& state) {
    std::vector<std::vector<dsp::Curve>> curves(3);
    std::vector<std::vector<double>> irs;
    std::vector<RevisedWay> ways;
    for (std::size_t way = 0; way < 3; ++way) {
        irs.push_back(response(1.0));
        for (int angle = -170; angle <= 180; angle += 10) {
            const double f_corner = 500.0 * std::pow(8.0, static_cast<double>(way));
            dsp::Curve curve;
            for (double f = 10.0; f < 24'000.0; f *= std::exp2(1.0 / 12.0))
                curve.push_back({f, 1.0 / (1.0 + std::abs(angle) / 90.0 * f / f_corner)});
            curves[way].push_back(std::move(curve));
        }
    }
    for (std::size_t way = 0; way < 3; ++way) {
        RevisedWay revised{.position_m = {0, 0.2 - 0.15 * static_cast<double>(way), 0}, .on_axis_ir = irs[way]};
        for (std::size_t i = 0; i < curves[way].size(); ++i) {
            const double angle = -170.0 + 10.0 * static_cast<double>(i);
            revised.curves.push_back({angle, 0.0, curves[way][i]});
            if (angle != 0.0)
                revised.curves.push_back({0.0, angle, curves[way][i]});
        }
        ways.push_back(std::move(revised));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(compute_sound_power_revised(ways, fs));
    goal_in_t(state, 100.0);
}
BENCHMARK(revised_sound_power_of_a_three_way)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace korvel::acoustics
