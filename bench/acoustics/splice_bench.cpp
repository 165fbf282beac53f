#include "acoustics/solve/element_transfer.h"
#include "acoustics/splice/application.h"
#include "acoustics/splice/first_reflection.h"
#include "acoustics/splice/matching.h"
#include "acoustics/splice/near_field_coupling.h"
#include "acoustics/splice/splice_solves.h"
#include "acoustics/splice/tests/support/floor_snapshot.h"
#include "bench/support/goal.h"

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

namespace korvel::acoustics {
namespace {

using namespace bench;

constexpr std::size_t rate = 48'000;

/// Two seconds of a decaying tone burst 10 ms in.
Samples capture(double gain) {
    std::vector<double> samples(2 * rate);
    for (std::size_t i = 480; i < samples.size(); ++i)
        samples[i] = gain * std::exp(-static_cast<double>(i - 480) / 2000.0) * std::sin(0.01 * static_cast<double>(i));
    return Samples(std::move(samples));
}

project::NearFieldElement element(std::uint32_t id, project::NearFieldElementKind kind, double sd_cm2, double u_mm,
                                  double v_mm) {
    project::NearFieldElement out;
    out.id = id;
    out.kind = kind;
    out.sd_cm2 = sd_cm2;
    out.mic_distance_mm = 5;
    out.position = project::OnFace{project::EnclosureFace::Front, u_mm, v_mm};
    out.sample_rate = rate;
    out.raw_ir = capture(1.0 / (1.0 + id));
    out.window_stop_ms = 2000.0;
    out.working_capture = out.raw_ir;
    return out;
}

/// A box of 300 × 500 × 300 mm standing 200 mm over the floor, with a cone and two vents captured for 2 s, and its
/// solves in free space and over the floor, made once by the process's store, which keeps them as it would for the
/// wizard.
struct ThreeElements {
    project::SpliceProject splice;
    PredictionSolves solves;

    ThreeElements() {
        splice.geometry = project::Parallelepiped{300, 500, 300, {}, {}};
        splice.elements = {element(0, project::NearFieldElementKind::Driver, 300, 0, 100),
                           element(1, project::NearFieldElementKind::Vent, 40, -80, -170),
                           element(2, project::NearFieldElementKind::Vent, 40, 80, -170)};
        fixtures::stand_over_the_floor(splice, 200.0);
        splice.far_field_window_stop_ms = 10.0;
        splice.transfer_model = 3;
        solves = {wait_for_splice_solve(splice, *splice.geometry, false),
                  wait_for_splice_solve(splice, *splice.geometry, true)};
        if (!*solves.free || !*solves.floor)
            throw std::runtime_error("the box's solves failed");
    }

    SpliceSolveSource source() const {
        return [this](bool with_floor) { return std::optional(with_floor ? *solves.floor : *solves.free); };
    }

    /// Brings the kept solves back to how a new application finds them: without the fields of any point evaluated.
    void forget_evaluated_points() const {
        for (const SharedTransfer& solve : {*solves.free, *solves.floor}) {
            const std::scoped_lock lock(solve->cache->mutex);
            solve->cache->entries.clear();
            solve->cache->mesh.reset();
        }
    }
};

const ThreeElements& three_elements() {
    static const ThreeElements kept;
    return kept;
}

/// 144 measurements around the box, in both planes, each a pulse 6 ms late.
std::vector<project::OffAxisMeasurement> polar_measurements() {
    std::vector<project::OffAxisMeasurement> measurements;
    std::vector<double> pulse(rate / 2);
    pulse[288] = 1.0;
    const Samples far(std::move(pulse));
    for (int angle = -175; angle <= 180; angle += 5) {
        for (const bool vertical : {false, true}) {
            project::OffAxisMeasurement m;
            (vertical ? m.vertical_angle : m.horizontal_angle) = angle;
            m.raw_spk_ir = far;
            measurements.push_back(m);
        }
    }
    return measurements;
}

/// The application of the recipe to 144 measurements: the separation, each capture transformed once, every field
/// evaluated at once, then the measurements in parallel, each with its prediction and the floor's two.
void apply_to_144_angles(benchmark::State& state) {
    const ThreeElements& box = three_elements();
    project::Driver driver;
    driver.init_fs = rate;
    driver.measurements = polar_measurements();
    driver.nearfield_splice = box.splice;
    for (auto _ : state) {
        state.PauseTiming();
        box.forget_evaluated_points();
        state.ResumeTiming();
        const auto spliced = apply_splice_to_measurements(driver, box.splice.geometry,
                                                          SpliceTransferModel::BoundaryElements, false, false);
        if (spliced != driver.measurements.size())
            state.SkipWithError("not every measurement was spliced");
        benchmark::DoNotOptimize(driver.measurements.back().spliced_ir.size());
    }
    goal_in_t(state, 1500.0);
}
BENCHMARK(apply_to_144_angles)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The wizard's prediction as a field is dragged: the three captures transformed, radiated on axis and summed.
void one_prediction(benchmark::State& state) {
    const ThreeElements& box = three_elements();
    for (auto _ : state) {
        const PreparedPrediction prediction(box.splice, box.splice.geometry, box.solves);
        benchmark::DoNotOptimize(prediction.predict(false, 0.0, 0.0));
    }
    goal_in_t(state, 20.0);
}
BENCHMARK(one_prediction)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The same splice with a copy of every capture, as a new separation gives: the buffers differ, their samples do not.
project::SpliceProject with_new_captures(project::SpliceProject splice) {
    for (project::NearFieldElement& element : splice.elements)
        element.working_capture = Samples(element.working_capture.to_vector());
    return splice;
}

/// The wizard's predictions as a field is dragged, each through the memo of the last: two states of the splice taken
/// in turn, so that what the drag changes is made anew every time.
void time_drag(benchmark::State& state, const std::array<project::SpliceProject, 2>& states) {
    const ThreeElements& box = three_elements();
    PredictionMemo memo;
    std::size_t turn = 0;
    for (auto _ : state) {
        const project::SpliceProject& splice = states[turn++ % states.size()];
        const PreparedPrediction prediction(splice, splice.geometry, box.solves, &memo);
        benchmark::DoNotOptimize(prediction.predict(false, 0.0, 0.0));
    }
    goal_in_t(state, 20.0);
}

/// An element moved on its face: the separation gives every capture anew and the element's paths are made again.
void one_prediction_dragging_a_position(benchmark::State& state) {
    const project::SpliceProject& splice = three_elements().splice;
    std::array states{with_new_captures(splice), with_new_captures(splice)};
    std::get<project::OnFace>(*states[1].elements[0].position).v_mm += 1.0;
    time_drag(state, states);
}
BENCHMARK(one_prediction_dragging_a_position)->Unit(benchmark::kMillisecond)->UseRealTime();

/// An element's level: the captures and paths stay, only the sum is made again.
void one_prediction_dragging_a_level(benchmark::State& state) {
    std::array states{three_elements().splice, three_elements().splice};
    states[1].elements[0].level_gain_db += 0.1;
    time_drag(state, states);
}
BENCHMARK(one_prediction_dragging_a_level)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The separation of three 2 s captures through the solve over the floor.
void separate_three_captures(benchmark::State& state) {
    const ThreeElements& box = three_elements();
    for (auto _ : state)
        benchmark::DoNotOptimize(near_field_coupling(box.splice, box.splice.geometry, box.source()));
    goal_in_t(state, 300.0);
}
BENCHMARK(separate_three_captures)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The first-reflection search over a driver's twelve far-field captures at 48 kHz, each 200 ms long with its direct
/// sound 2 ms in, a copy of it 12 dB down 3.5 ms later and a room's tail: each capture's 65 ms around its peak
/// high-passed and enveloped, with silence around it.
void first_reflection_of_twelve_captures(benchmark::State& state) {
    std::vector<dsp::Signal> captures(12, dsp::Signal(rate / 5));
    for (std::size_t c = 0; c < captures.size(); ++c) {
        dsp::Signal& capture = captures[c];
        for (std::size_t i = 144; i < capture.size(); ++i)
            capture[i] =
                0.03 * std::exp(-static_cast<double>(i) / 3000.0) * std::sin(0.37 * static_cast<double>(i * (c + 3)));
        capture[96] = 1.0;
        capture[264] = 0.25;
    }
    const std::vector<dsp::SignalView> views(captures.begin(), captures.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(detect_first_reflection(views, rate, {}));
    goal_in_t(state, 10.0);
}
BENCHMARK(first_reflection_of_twelve_captures)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace korvel::acoustics
