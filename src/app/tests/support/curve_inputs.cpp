#include "app/tests/support/curve_inputs.h"

#include "engine/engine.h"

#include <algorithm>

namespace korvel::app {

project::Driver as_computed(project::Driver driver) {
    driver.file_name.reset();
    driver.measurement_notes.clear();
    return driver;
}

CurveInputs::CurveInputs(const project::Project& project, const project::Settings& settings)
    : globals(project.settings()), iir_q_platform(project.iir_q_platform), speaker_geometry(project.speaker_geometry),
      room_geometry(project.room_geometry), libraries(settings) {
    const engine::TotalsSettings recompute = engine::recompute_settings(project, settings);
    for (const project::Driver& driver : project.drivers()) {
        uids.push_back(driver.uid);
        if (!driver.measurements.empty() && !driver.measurements[0].raw_spk_ir.empty())
            lineup.emplace_back(driver.uid, driver.enabled);
        mountings.emplace(driver.uid, Mounting{driver.enclosure_id, driver.radiators, driver.timing_rebuilt});
        keys.push_back(project::snapshot_driver_for_job(as_computed(driver), recompute));
        std::vector<Samples>& responses = processed[driver.uid];
        for (const project::OffAxisMeasurement& measurement : driver.measurements)
            responses.insert(responses.end(),
                             {measurement.calibrated_ir, measurement.windowed_ir, measurement.rebuilt_ir});
    }
    globals.speaker_geometry = {};
    globals.room_geometry = {};
    globals.auto_align_delays = globals.auto_level = false;
}

bool CurveInputs::geometry_changed(const CurveInputs& after) const {
    return speaker_geometry != after.speaker_geometry || room_geometry != after.room_geometry ||
           std::ranges::any_of(mountings, [&](const auto& mounting) {
               const auto kept = after.mountings.find(mounting.first);
               return kept != after.mountings.end() && kept->second != mounting.second;
           });
}

bool CurveInputs::processing_changed(const CurveInputs& after) const {
    return std::ranges::any_of(processed, [&](const auto& responses) {
        const auto kept = after.processed.find(responses.first);
        return kept != after.processed.end() && kept->second != responses.second;
    });
}

bool CurveInputs::anything_changed(const CurveInputs& after, const project::Project& project,
                                   const project::Settings& settings) const {
    if (uids != after.uids || !(globals == after.globals) || iir_q_platform != after.iir_q_platform ||
        !(libraries == after.libraries) || geometry_changed(after))
        return true;
    const engine::TotalsSettings recompute = engine::recompute_settings(project, settings);
    for (std::size_t index = 0; index < keys.size(); ++index) {
        if (!project::job_key_matches(keys[index], as_computed(project.speakers[index]), recompute))
            return true;
    }
    return false;
}

} // namespace korvel::app
