#pragma once

#include "app/splice/far_field_level.h"
#include "app/splice/splice_cache.h"
#include "gui/ui.h"
#include "project/driver.h"

#include <optional>
#include <utility>

/// What the far-field, transition and finishing steps of the splicing wizard share: where the blend may lie, and
/// the check that every element has the far field's rate.
namespace korvel::ui {

/// The driver's on-axis capture, its peak found again only when the capture changes.
std::optional<app::OnAxisCapture> shown_on_axis_capture(gui::Ui& ui, const project::Driver& driver);

/// Whether the splice has its enclosure geometry; without it, says that step 2 comes first.
bool has_geometry_or_says_so(gui::Ui& ui, const project::SpliceProject& splice);

/// What the far-field and transition steps start from: the driver's on-axis capture, once the geometry and the
/// capture are there (it says which is missing when one is), and whether an element is at another rate than the
/// capture (it says so when one is).
struct FarFieldStepStart {
    app::OnAxisCapture capture;
    bool rate_mismatch = false;
};
std::optional<FarFieldStepStart> far_field_step_start(gui::Ui& ui, const project::SpliceProject& splice,
                                                      const project::Driver& driver);

/// The near-field prediction and the windowed far-field response that the far-field and transition steps compare,
/// from the window's cache.
struct ComparedCurves {
    app::FarFieldCapture far_capture;
    const dsp::ResponseCurve& prediction;
    const std::optional<dsp::ResponseCurve>& far;
};
ComparedCurves compared_curves(app::SpliceCache& cache, const project::SpliceProject& splice,
                               const app::OnAxisCapture& capture);

/// Shows where the near field and the far field are valid, with the error when they do not overlap; returns the
/// valid range when it is wider than 1 Hz.
std::optional<std::pair<double, double>> show_blend_range_readout(gui::Ui& ui, app::SpliceCache& cache,
                                                                  const project::SpliceProject& splice,
                                                                  const app::OnAxisCapture& capture);

/// Shows the error line when a captured element is at another rate than `fs`; tells whether one is.
bool check_element_sample_rates(gui::Ui& ui, const project::SpliceProject& splice, double fs);

} // namespace korvel::ui
