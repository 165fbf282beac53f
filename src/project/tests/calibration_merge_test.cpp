#include "project/calibration_merge.h"
#include "project/tests/support/sample_projects.h"

#include <gmock/gmock.h>

namespace korvel::project {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(CalibrationMerge, ReusesAddsAndRenames) {
    const auto mic = [](const char* name, double sensitivity, std::optional<std::string> serial = {}) {
        return MicCalibration{name, sensitivity, two_points(1.0), serial};
    };
    std::vector library{mic("A", 0)};
    const std::vector carried{mic("A", 0), mic("B", 0),        mic("B", 0),       mic("A", 1),
                              mic("A", 2), mic("A", 0, "123"), mic("A", 1, "123")};
    Project project = project_of(carried.size() + 1);
    for (std::size_t i = 0; i < carried.size(); ++i)
        project.speakers[i].mic_calibration_full = carried[i];

    std::vector<SoundcardCalibration> soundcards;
    EXPECT_THAT(import_project_calibrations(project, library, soundcards),
                ElementsAre(Phrase("Calibrations imported: B, A (1), A (2), A (SN:123), A (SN:123) (1)",
                                   "Calibrations importées\u00A0: B, A (1), A (2), A (SN:123), A (SN:123) (1)")));
    EXPECT_EQ(project.speakers[6].mic_calibration_full, library.back());
    EXPECT_THAT(import_project_calibrations(project, library, soundcards), IsEmpty());
}

TEST(CalibrationMerge, ALoopbackWithinTheToleranceIsTheSame) {
    const auto card = [](double peak) {
        return SoundcardCalibration{"Card", Samples(std::vector{0.0, peak}), 48000.0};
    };
    std::vector library{card(1.0)};
    Project project = project_of(2);
    project.speakers[0].soundcard_calibration_full = card(1.0005);
    project.speakers[1].soundcard_calibration_full = card(1.005);

    std::vector<MicCalibration> microphones;
    EXPECT_THAT(import_project_calibrations(project, microphones, library),
                ElementsAre(Phrase("Soundcard calibration imported: Card (1)",
                                   "Calibration de carte son importée\u00A0: Card (1)")));
    EXPECT_EQ(project.speakers[0].soundcard_calibration_full, card(1.0));
}

} // namespace
} // namespace korvel::project
