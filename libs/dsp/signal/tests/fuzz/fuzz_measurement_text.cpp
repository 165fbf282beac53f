#include "base/contract.h"
#include "dsp/signal/calibration.h"
#include "dsp/signal/frd.h"
#include "dsp/signal/levels.h"
#include "dsp/signal/mic_calibration_text.h"
#include "dsp/signal/response_text.h"
#include "dsp/signal/time_amplitude_text.h"
#include "tests/support/fuzz.h"

#include <algorithm>
#include <functional>

using namespace korvel;
using namespace korvel::dsp;

std::vector<std::string> fuzz_seeds() {
    std::string samples = "* TMD\r\nTime[s] Volts dB\r\n";
    for (int i = 0; i < 12; ++i)
        sformat_to(samples, "{} {} 0\r\n", i / 48000.0, i % 3 - 1);
    return {samples, "# FRD\n20 -3.5 12\n40,1e1,-170\n90\u00A080 175\n", "Hz;dB;deg\n20,5;-3,5;0\n1 000,5;1;2\n",
            "1,000.49 -3.2 45.1\n11,313 -6 0 1\n",
            "\"Sens Factor =-.74dB, SERNO: 7000001\"\n20,5 -1,25\n\"100\";\"0,5\"\n1000\t0\t12\n"};
}

bool fuzz_one(std::string_view input) {
    looks_like_tmd_text(input);
    looks_like_clio_text(input);
    bool was_read = false;
    for (const auto& ir : {read_tmd_text(input), read_clio_text(input)}) {
        require(!ir || all_finite(ir->samples), "finite samples");
        was_read |= ir.has_value();
    }
    const std::vector<FrdPoint> rows = read_frequency_response_text(input).value_or(std::vector<FrdPoint>{});
    require(std::ranges::adjacent_find(rows, std::greater_equal{}, &FrdPoint::freq_hz) == rows.end(),
            "rising frequencies");
    frd_to_impulse_response(rows, {true, true}, 200.0, 1.0);
    frd_to_impulse_response(rows, {true, false}, 300.0, 1.0, FrdPhase::Minimum);
    const auto calibration = parse_mic_calibration_text(input);
    if (calibration) {
        require(std::isfinite(calibration->sens_factor_db), "a finite sensitivity");
        (void)design_calibration_filter(calibration->frequency_error_pairs, 64, calibration->sens_factor_db, 48000.0);
    }
    return was_read || !rows.empty() || calibration.has_value();
}
