#include "bench/support/goal.h"
#include "dsp/signal/tests/support/signal_fixtures.h"
#include "io/convolver.h"
#include "io/tests/support/export_projects.h"
#include "io/wav.h"
#include "tests/support/sandbox.h"

namespace korvel::io {
namespace {

void convolver_export_of_50_longest_firs(benchmark::State& state) {
    const TemporaryFolder folder;
    project::Project project;
    project.n_speakers = project::max_drivers;
    project.speakers.resize(project::max_drivers);
    for (unsigned index = 0; index < project::max_drivers; ++index)
        fixtures::give_fir(project.speakers[index], dsp::fixtures::white_noise(project::max_taps, index));
    for (auto _ : state)
        write_convolver_zip(*collect_convolver_filters(project, true), folder / "Convolver.zip").value();
    bench::goal_in_t(state, 3000);
}
BENCHMARK(convolver_export_of_50_longest_firs);

/// The argument is the number of bits.
void reading_72_wavs_of_2_s(benchmark::State& state) {
    constexpr unsigned files = 72;
    const TemporaryFolder folder;
    for (unsigned index = 0; index < files; ++index)
        write_wav_file(folder / sformat("{}.wav", index), dsp::fixtures::white_noise(192'000, index),
                       {96000, 1, static_cast<std::uint16_t>(state.range())})
            .value();
    for (auto _ : state) {
        for (unsigned index = 0; index < files; ++index)
            benchmark::DoNotOptimize(read_wav_ir(folder / sformat("{}.wav", index)).value());
    }
    bench::goal_in_t(state, 300);
}
BENCHMARK(reading_72_wavs_of_2_s)->Arg(24)->Arg(32);

} // namespace
} // namespace korvel::io
