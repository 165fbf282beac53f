// Prints the fewest taps with which a FIR crossover keeps its slope, for comparison with an independent model:
//
//   crossover_taps TYPE ORDER HIGH_PASS FREQ_HZ BETA CAUSALITY FS

#include "app/filters/crossover_resolution.h"
#include "base/format.h"

#include <cstdio>

using namespace korvel;

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fputs("usage: crossover_taps TYPE ORDER HIGH_PASS FREQ_HZ BETA CAUSALITY FS\n", stderr);
        return 2;
    }
    const auto real = [&](int i) { return parse_double(argv[i]).value(); };
    const auto whole = [&](int i) { return parse_integer<std::uint32_t>(argv[i]).value(); };
    const dsp::CrossoverSettings crossover{.type_index = dsp::CrossoverType{whole(1)},
                                           .freq = real(4),
                                           .order = whole(2),
                                           .kaiser_beta = real(5),
                                           .causality = real(6)};
    std::printf("%zu\n", app::least_crossover_taps(crossover, whole(3) != 0, real(7)));
}
