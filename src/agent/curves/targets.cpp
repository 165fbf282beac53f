#include "agent/curves/targets.h"

#include "agent/curves/curve_words.h"
#include "agent/tools/driver_lookup.h"
#include "engine/engine.h"
#include "project/settings/settings.h"

namespace korvel::agent {
namespace {

std::string target_title(const project::Project& project, std::optional<std::size_t> driver, std::string_view filter) {
    return driver ? sformat("{}: target of its {}", driver_label(project, *driver), filter)
                  : sformat("Target of the global {}", filter);
}

/// The last design of a correction whose magnitude stage is on; it may be null.
Result<const dsp::CorrectionStages*> magnitude_correction(const CurveToolsSlice& slice,
                                                          std::optional<std::size_t> index) {
    const project::Project& project = slice.project;
    if (!index) {
        if (project.has_global_corr_filter && project.global_cor.mag_enabled)
            return slice.engine.totals().global_cor_design_outputs.get();
        return fail("The global FIR magnitude correction is off: it has no target. A driver's: give `driver`.");
    }
    if (const project::Driver& driver = project.speakers.at(*index); driver.has_corr_filter && driver.cor.mag_enabled)
        return driver.corr_display.get();
    return fail("{}'s FIR magnitude correction is off: it has no target.", driver_label(project, *index));
}

Reply correction_target(const CurveToolsSlice& slice, const CurveRequest& request) {
    const Result<const dsp::CorrectionStages*> design = magnitude_correction(slice, request.driver);
    if (!design)
        return fail(design.error());
    if (!*design || (*design)->magnitude.overlay.empty())
        return fail("The target is not computed: is there a measurement?");
    return render_db_table(target_title(slice.project, request.driver, "FIR magnitude correction"),
                           "Target in dB, at the level the correction aims at", (*design)->magnitude.overlay,
                           request.band);
}

Reply auto_eq_target(const CurveToolsSlice& slice, const CurveRequest& request) {
    const std::size_t fft_len = slice.settings.fft_len();
    const dsp::Curve target = request.driver
                                  ? engine::driver_auto_eq_target(slice.project, *request.driver, fft_len)
                                  : engine::global_auto_eq_target(slice.project, slice.engine.totals(), fft_len);
    if (target.empty())
        return fail("The target is not computed: there is no measurement to level it on.");
    return render_db_table(target_title(slice.project, request.driver, "IIR Auto EQ"),
                           "Target in dB, at the level the Auto EQ aims at, on its frequency range", target,
                           request.band);
}

} // namespace

Reply target_answer(const CurveToolsSlice& slice, const CurveRequest& request, Target target) {
    return target == Target::CorrectionTarget ? correction_target(slice, request) : auto_eq_target(slice, request);
}

} // namespace korvel::agent
