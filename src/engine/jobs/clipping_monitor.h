#pragma once

#include "base/language.h"
#include "dsp/design/clipping.h"
#include "engine/totals.h"
#include "project/project.h"
#include "project/settings/general_settings.h"

#include <map>
#include <string>
#include <vector>

namespace korvel::engine {

/// Knows which of a project's filter chains may clip, from a check in the background of each chain that is new to it.
class ClippingMonitor {
public:
    /// Takes in the results so far and starts a check of the chains without one; true when the outcome changed.
    /// A chain keeps its last outcome until its new result arrives.
    bool update_clipping_check(const project::Project& project, const GlobalCorrection& correction,
                               const project::GeneralSettings& settings, const WakeUp& wake_up);

    /// Whether a check has just finished, so that an update is due.
    bool poll() { return dsp::poll_clipping_results(state_); }

    bool checking() const { return state_.check.active(); }

    /// Forgets the outcomes, for another project.
    void clear() { clipping_results_.clear(); }

    dsp::ClippingResult of_driver(std::size_t index) const;
    dsp::ClippingResult of_global_filters() const;

    /// One text for each chain that may clip.
    std::vector<Phrase> warnings(const project::Project& project) const;

private:
    /// A driver's position, or `global_chain`.
    using Chain = std::size_t;
    static constexpr Chain global_chain = static_cast<Chain>(-1);

    dsp::ClippingCheckState state_;
    std::map<Chain, dsp::Clipping> clipping_results_;
};

} // namespace korvel::engine
