#include "acoustics/splice/application.h"
#include "app/geometry/geometry_edits.h"
#include "app/measurements/measurement_list.h"
#include "app/project_files/opening.h"
#include "app/project_files/saving.h"
#include "app/splice/splice_application.h"
#include "app/tests/support/repeat_until.h"
#include "app/tests/support/splice_at_once.h"
#include "app/tests/support/test_app.h"
#include "project/enclosures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace korvel::app {
namespace {

using project::hann_pulse;

/// What may come, in some order and some frame, while a splice applied with the boundary elements follows its
/// enclosure: the enclosure's solve lands when it lands.
enum class Event : std::uint8_t {
    ApplicationStarted, ///< The wizard's Apply, whose work lands frames later.
    AxisMoved,  ///< The horizontal plane's turntable axis moved 30 mm in the enclosure editor, typed or dragged.
    Reimported, ///< A capture of the vertical plane imported again, which asks for a rebuild.
};

const char* event_name(Event event) {
    switch (event) {
    case Event::ApplicationStarted: return "application";
    case Event::AxisMoved: return "axis";
    case Event::Reimported: return "import";
    }
    return "";
}

/// A driver measured in both planes of its enclosure, with a splice of one captured cone; the box is a little deeper in
/// each case, so that its solve runs anew and lands among the events.
project::Project measured_in_both_planes(double depth_mm) {
    project::Project project = spliced_project();
    project::Driver& driver = project.speakers[0];
    for (const int angle : {-30, 30}) {
        project::OffAxisMeasurement& measurement = driver.measurement_at_or_insert(0, angle);
        measurement.raw_spk_ir = hann_pulse(148, 0.45);
    }
    project::assign_drivers_to_enclosures(project);
    project::Enclosure& enclosure = project.speaker_geometry.enclosures.front();
    enclosure.shape = project::Parallelepiped{.width_mm = 250.0, .height_mm = 400.0, .depth_mm = depth_mm};
    enclosure.vertical.source = project::PoseSource::Turntable;
    return project;
}

/// Moves the horizontal plane's turntable axis sideways, as the enclosure editor does.
void move_axis(TestApp& app, double lateral_mm) {
    const project::Enclosure& enclosure = app.project.speaker_geometry.enclosures.front();
    project::MeasurementPose pose = enclosure.horizontal;
    pose.axis_lateral_mm = lateral_mm;
    app.editing.changed |= set_measurement_pose(app.project, enclosure.id, MeasurementAxis::Horizontal, pose).value();
}

/// The spliced responses of the driver made again here from the driver and its enclosure as they stand, the way its
/// splice was applied.
std::vector<Samples> fresh_splice(const project::Project& project) {
    project::Driver driver = project.speakers[0];
    project::ResolvedSplice resolved = project::resolved_splice(project, driver, *driver.nearfield_splice);
    driver.nearfield_splice = std::move(resolved.splice);
    EXPECT_TRUE(acoustics::refresh_splice_prediction(driver, driver.nearfield_splice->geometry));
    std::vector<Samples> responses;
    for (const project::OffAxisMeasurement& measurement : driver.measurements)
        responses.push_back(measurement.spliced_ir);
    return responses;
}

/// Once at rest, whatever order the frames took the edits, the application's landing, the rebuilds and the solve in,
/// every spliced response is the splice of the driver and its enclosure as they stand, and a save opened again holds
/// and splices the same curves. Generated over the orders of the three edits and the frames between them.
TEST(SplicedEnclosureEdits, EveryOrderOfTheEditsTheLandingsAndTheSolveComesToAFreshSplice) {
    std::array events{Event::ApplicationStarted, Event::AxisMoved, Event::Reimported};
    std::ranges::sort(events);
    int index = 0;
    do {
        for (const int gap : {0, 2}) {
            std::string order;
            for (const Event event : events)
                order += std::string(event_name(event)) + " ";
            SCOPED_TRACE(order + "with " + std::to_string(gap) + " frames between");
            TestApp app;
            app.settings.nearfield_boundary_elements = true;
            app.open(measured_in_both_planes(300.0 + 0.125 * ++index));
            // Applied once, as the user did before editing the enclosure; the solve of this box comes later.
            app.frame([&] { app.editing.changed |= apply_nearfield_splice(app.project, 0).changed; });
            SpliceApplicationJob job;
            for (const Event event : events) {
                app.frame([&] {
                    switch (event) {
                    case Event::ApplicationStarted:
                        if (auto work = take_splice_application(app.project, 0))
                            job.start(std::move(*work), app.engine.splice_applications, [] {});
                        break;
                    case Event::AxisMoved: move_axis(app, gap == 0 ? -30.0 : -10.0); break;
                    case Event::Reimported:
                        app.project.speakers[0].measurement_at_or_insert(0, 30).raw_spk_ir = hann_pulse(152, 0.4);
                        app.editing.changed |= mark_measurements_changed({app.project, app.settings});
                        break;
                    }
                    (void)job.poll(app.editing.finished_splices);
                });
                // A drag goes on over the frames between, 10 mm a frame, and is let go at 30 mm.
                for (int frame = 0; frame < gap; ++frame)
                    app.frame([&] {
                        if (event == Event::AxisMoved)
                            move_axis(app, -10.0 * (frame + 2));
                        app.editing.pointer_busy = event == Event::AxisMoved && frame + 1 < gap;
                        (void)job.poll(app.editing.finished_splices);
                    });
            }
            repeat_until([&] {
                app.frame([&] { (void)job.poll(app.editing.finished_splices); });
                return !job.running() && app.editing.finished_splices.empty();
            });
            app.run_until_at_rest();

            const project::Driver& driver = app.project.speakers[0];
            ASSERT_TRUE(driver.nearfield_splice->finalized);
            const std::vector<Samples> fresh = fresh_splice(app.project);
            for (std::size_t i = 0; i < driver.measurements.size(); ++i) {
                EXPECT_FALSE(driver.measurements[i].spliced_ir.empty()) << i;
                EXPECT_EQ(driver.measurements[i].spliced_ir, fresh[i]) << "as it stands, measurement " << i;
            }

            const std::filesystem::path file = app.folder / "moved.kvl";
            ASSERT_TRUE(save_as_path(app.save_context(), file));
            TestApp reopened;
            reopened.settings.nearfield_boundary_elements = true;
            ASSERT_TRUE(load_project_from_path(reopened.project_replacement(), file));
            reopened.run_until_at_rest();
            const project::Driver& read = reopened.project.speakers[0];
            ASSERT_EQ(read.measurements.size(), driver.measurements.size());
            for (std::size_t i = 0; i < driver.measurements.size(); ++i)
                EXPECT_EQ(read.measurements[i].spliced_ir, driver.measurements[i].spliced_ir)
                    << "saved and opened again, measurement " << i;
        }
    } while (std::ranges::next_permutation(events).found);
}

} // namespace
} // namespace korvel::app
