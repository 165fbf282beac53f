#include "io/filter_sections.h"

#include "dsp/design/iir_set.h"

namespace korvel::io {
namespace {

/// The design leaves the whole gain in the first section. For a steep bass low-pass that is 1e-18 or less, which is
/// silence once written with 16 decimals or loaded into a fixed-point processor.
void spread_gain(dsp::Cascade& sections, dsp::PassType pass) {
    const double z = pass == dsp::PassType::HighPass ? -1.0 : 1.0;
    for (dsp::SecondOrderSection& s : sections)
        s = dsp::with_gain(s, (s.a0 + s.a1 * z + s.a2) / (s.b0 + s.b1 * z + s.b2));
}

} // namespace

dsp::Cascade filter_sections(const dsp::IIRFilter& filter, double fs) {
    if (filter.filter_type == dsp::FilterType::LinkwitzRiley) {
        dsp::IIRFilter butterworth = filter;
        butterworth.filter_type = dsp::FilterType::Butterworth;
        butterworth.order /= 2;
        const dsp::Cascade once = filter_sections(butterworth, fs);
        dsp::Cascade twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        return twice;
    }
    dsp::Cascade sections = dsp::evaluate_iir_filters(filter, fs);
    if (sections.size() > 1)
        spread_gain(sections, filter.pass_type);
    return sections;
}

} // namespace korvel::io
