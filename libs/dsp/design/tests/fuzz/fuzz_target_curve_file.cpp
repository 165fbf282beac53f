#include "base/contract.h"
#include "dsp/design/target_curve_file.h"
#include "tests/support/fuzz.h"

#include <cmath>

std::vector<std::string> fuzz_seeds() {
    return {
        "# Korvel target curve\n20.00\t6.00\r\n1000, -2,5\n#filter type=bessel pass=high freq=45 order=2 enabled=no\n",
        "#filter type=peak freq=2500 gain=-2.5 q=1.4\n#filter type=asym-low-shelf freq=60 q=0.9 freq2=30 q2=0.7"};
}

bool fuzz_one(std::string_view input) {
    using namespace korvel;
    const auto file = dsp::parse_target_curve_file(input);
    if (!file)
        return false;
    for (const dsp::CurvePoint& point : file->points) {
        require(point.freq_hz > 0.0 && std::isfinite(point.freq_hz) && std::isfinite(point.value), "usable points");
    }
    for (const dsp::IIRFilter& filter : file->filters) {
        require(dsp::parse_target_filter_line(dsp::format_target_filter_line(filter).value()).has_value(),
                "a filter that reads back");
    }
    return true;
}
