#include "acoustics/room/room_position.h"

#include <gtest/gtest.h>

namespace korvel::acoustics {
namespace {

project::Driver measured(std::vector<double> ir) {
    project::Driver driver;
    driver.measurements[0].raw_spk_ir = Samples(std::move(ir));
    return driver;
}

TEST(RoomPositions, NameAndResponseOfEachDriver) {
    project::Project project;
    project.mode = project::RoomCalibration{};
    project.speakers = {measured({9.0}), measured({9.0}), measured({1.0})};
    project.n_speakers = 3;
    project::Driver& driver = project.speakers[2];
    driver.measurements.push_back({});
    driver.measurements[0].horizontal_angle = 30;
    driver.measurements[1].raw_spk_ir = Samples({0.5});
    driver.file_name = " Sofa ";
    EXPECT_EQ(room_position(project, 2)->name, "Sofa");
    EXPECT_EQ(room_position(project, 2)->ir[0], 0.5); // the one on axis
    driver.file_name = "  ";
    EXPECT_EQ(room_position(project, 2)->name, "Measurement 3");
    driver.measurements[1].raw_spk_ir = {};
    EXPECT_FALSE(room_position(project, 2));
    driver.measurements.pop_back();
    EXPECT_EQ(room_position(project, 2)->ir[0], 1.0); // the first, with none on axis
    driver.init_fs = 0;
    EXPECT_FALSE(room_position(project, 2));
}

TEST(RoomPositions, KeyTakesEnabledDriversInUseAndComparesBuffers) {
    project::Project project;
    project.speakers = {measured({1.0}), measured({2.0}), measured({3.0}), measured({4.0})};
    project.n_speakers = 3;
    project.speakers[1].enabled = false;
    const RoomAnalysisKey key = room_analysis_key(project);
    ASSERT_EQ(key.size(), 2u);
    EXPECT_EQ(key[0].driver_index, 0u);
    EXPECT_EQ(key[1].driver_index, 2u);
    EXPECT_EQ(key[1].sample_rate, project.speakers[2].init_fs);
    EXPECT_EQ(room_analysis_key(project), key);

    project.speakers[2].measurements[0].raw_spk_ir = Samples({3.0}); // equal samples, another buffer
    EXPECT_NE(room_analysis_key(project), key);
}

} // namespace
} // namespace korvel::acoustics
