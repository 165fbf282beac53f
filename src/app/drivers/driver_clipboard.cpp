#include "app/drivers/driver_clipboard.h"

#include "app/drivers/driver_limits.h"

#include <utility>

namespace korvel::app {
namespace {

using project::Driver;

/// Copies the members named from one driver to another.
template <class... Members>
void copy_members(Driver& to, const Driver& from, Members... members) {
    ((to.*members = from.*members), ...);
}

} // namespace

project::Change paste_driver_parameters(Driver& target, const Driver& source) {
    const Driver own = target;
    target.settings() = source.settings();
    copy_members(target, own, &Driver::id, &Driver::uid, &Driver::file_name, &Driver::init_fs, &Driver::level_offset_db,
                 &Driver::radiators, &Driver::nearfield_splice, &Driver::polar_offset, &Driver::timing_rebuilt);

    // The source's filters stand in until they have been designed again, for the target's own measurements.
    copy_members(target, source, &Driver::fir_lp_ir, &Driver::fir_hp_ir, &Driver::fir_corr_ir,
                 &Driver::fir_phase_corr_ir, &Driver::tot_fir_ir, &Driver::delay_ms, &Driver::iir_filters_sos,
                 &Driver::auto_eq_sos);
    copy_members(target, Driver{}, &Driver::lp_fir_key, &Driver::hp_fir_key, &Driver::corr_key, &Driver::job_key);

    const bool stale =
        target.harmonic_window != own.harmonic_window || target.delay_compensation_ms != own.delay_compensation_ms;
    return stale ? project::stale_results(target) : project::Change::None;
}

void copy_driver(const project::Project& project, std::size_t index, std::optional<Driver>& clipboard) {
    clipboard = project.speakers.at(index);
    clipboard->measurements.clear(); // They are never pasted, and would outlive their project.
}

project::Change paste_driver(project::Project& project, std::size_t index, const Driver& copied) {
    Driver& target = project.speakers.at(index);
    const project::Change stale = paste_driver_parameters(target, copied);
    fit_driver_to_amplifier(project, target);
    return project::Change::Filters | project::Change::Measurements | stale;
}

} // namespace korvel::app
