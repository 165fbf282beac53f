// Prints a designed filter, for comparison with an independent one.
//
//   print_filter iir TYPE ORDER HIGH_PASS FREQ_HZ FS             one section per line
//   print_filter fir TYPE ORDER HIGH_PASS FREQ_HZ FS TAPS BETA [CAUSALITY]   one tap per line

#include "base/format.h"
#include "dsp/design/crossover_fir.h"
#include "dsp/design/iir_set.h"

#include <cstdio>

using namespace korvel;
using namespace korvel::dsp;

int main(int argc, char** argv) {
    const bool iir = argc == 7 && std::string_view(argv[1]) == "iir";
    if (!iir && !((argc == 9 || argc == 10) && std::string_view(argv[1]) == "fir")) {
        std::fputs("usage: print_filter iir|fir TYPE ORDER HIGH_PASS FREQ_HZ FS [TAPS BETA [CAUSALITY]]\n", stderr);
        return 2;
    }
    const auto real = [&](int i) { return parse_double(argv[i]).value(); };
    const auto whole = [&](int i) { return parse_integer<std::uint32_t>(argv[i]).value(); };
    std::string text;
    if (iir) {
        const IIRFilter filter{FilterType{whole(2)}, real(5), whole(3), PassType{whole(4)}};
        for (const SecondOrderSection& s : evaluate_iir_filters(filter, real(6))) {
            sformat_to(text, "{:e} {:e} {:e} {:e} {:e} {:e}\n", s.b0, s.b1, s.b2, s.a0, s.a1, s.a2);
        }
    } else {
        const double causality = argc == 10 ? real(9) : 0.0;
        for (const double tap : design_causal_crossover_fir(CrossoverType{whole(2)}, whole(3), whole(4) != 0, whole(7),
                                                            real(5), real(8), causality, real(6))) {
            sformat_to(text, "{:e}\n", tap);
        }
    }
    std::fputs(text.c_str(), stdout);
}
