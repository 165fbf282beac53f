#include "app/filters/target_dsp.h"

#include <stdexcept>

namespace korvel::app {

void set_sample_rate(project::Project& project, std::size_t fs_idx) {
    if (fs_idx >= project::sample_rates.size())
        throw std::out_of_range("no sample rate of that index");
    project.fs_idx = fs_idx;
    project.need_update = true;
}

void set_iir_q_platform(project::Project& project, project::IirQPlatform platform) {
    project.iir_q_platform = platform;
    // No curve depends on it, but the raised flag makes it an undo step and something to save, as every edit is.
    project.need_update = true;
}

} // namespace korvel::app
