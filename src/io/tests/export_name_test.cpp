#include "io/export_name.h"
#include "project/sample_rate_labels.h"

#include <gtest/gtest.h>

namespace korvel::io {
namespace {

TEST(ExportName, TellsWhatTheFirHolds) {
    using dsp::COR;
    const dsp::CrossoverSettings lr4{.type_index = dsp::CrossoverType::LinkwitzRiley, .freq = 2000.9};
    const std::pair<ExportNameParts, std::string> cases[] = {
        {{.low_pass = dsp::CrossoverSettings{}, .high_pass = lr4}, "_LPBrickwall-2500Hz_HPLinkwitz-Riley4-2000Hz"},
        {{.correction = COR{.causality = 0.0, .phase_enabled = true}, .band = {{20, 20000, 24000}}},
         "_CORR(MAG+PH_S100pct)_20-20000Hz"},
        {{.correction = COR{.db_range = 6.9, .gain = 1.5, .causality = 0.99}, .range_mode = true},
         "_CORR(MAG_R6dB_G+1.5dB_MinPhase)"},
        {{.correction = COR{.gain = 3.0, .causality = 0.125, .mag_enabled = false, .phase_enabled = true}},
         "_CORR(PH_C12%)"},
        {{.correction = COR{.causality = 0.0, .mag_enabled = false}, .band = {{20, 23900, 24000}}}, ""},
        {{.band = {{21, 23900, 24000}}}, "_21-23900Hz"},
    };
    for (auto [parts, ending] : cases) {
        parts.name = std::string("../a\0b", 6);
        parts.taps = 4096;
        parts.rate_label = project::sample_rate_labels()[3];
        EXPECT_EQ(fir_export_file_stem(parts), ".._a_b_4096taps_93.75kHz" + ending);
    }
}

} // namespace
} // namespace korvel::io
