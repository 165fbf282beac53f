#include "base/files.h"
#include "io/batch_import.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

namespace korvel::io {
namespace {

using testing::ElementsAre;

std::string klippel(std::string_view points, std::string_view header = "Data_Domain = Time") {
    return sformat("{}\r\nCurve = [\r\n{}\r\n];\r\n9 9\r\n", header, points);
}

/// "h30", "v-15", "@45", "oblique" or "none".
std::string classified(const std::filesystem::path& path) {
    const BatchImportFile file = batch_import(path);
    if (!file.has_angle)
        return file.oblique ? "oblique" : "none";
    return sformat("{}{}", "hv@"[static_cast<int>(file.axis)], file.angle_deg);
}

TEST(Klippel, IsRecognisedByAMarkerBeforeItsCurve) {
    EXPECT_TRUE(is_klippel_export(klippel("")));
    EXPECT_TRUE(is_klippel_export(klippel("", "Param_Coord_x2 = 3")));
    EXPECT_FALSE(is_klippel_export(klippel("", "Level = 3")));
    EXPECT_FALSE(is_klippel_export(std::string(199, '\n') + klippel("")));
    EXPECT_FALSE(is_klippel_export("Data_Domain=Time\ncurve=[\n"));
}

TEST(Klippel, ScalesByTheStepAndStartsAtTimeZero) {
    const PhraseResult<KlippelCurve> curve = import_klippel_vacs(klippel("0.5 4 7\ntext\n3\n0.75\t8"), "a");
    EXPECT_THAT(curve->samples, ElementsAre(0, 0, 1, 2));
    EXPECT_EQ(curve->sample_rate, 4u);
    EXPECT_THAT(import_klippel_vacs(klippel("-0.5 4\n-0.25 8", "DATA_DOMAIN = TIME"), "a")->samples, ElementsAre(1, 2));
}

TEST(Klippel, RefusalsNameTheFile) {
    const std::pair<std::string, const char*> cases[] = {
        {klippel("0 1\n1 1", "Data_Domain = Frequency"), "a: a Klippel export in the Frequency domain"},
        {klippel("0 1"), "a: no curve"},
        {klippel("1 1\n0 1"), "a: the curve's time steps are not increasing"},
        {klippel("0 1\n1 1\n2 1\n3.02 1"), "a: the curve's time steps are not even"},
        {klippel("0 1\nnan 1\n2 1"), "a: the curve's time steps are not even"},
        {klippel("0 1\n2.5 1"), "a: the curve's time steps are too long"},
        {klippel("1000000 1\n1000000.00001 1"), "a: the curve starts too long after"},
    };
    for (const auto& [text, message] : cases)
        EXPECT_THAT(import_klippel_vacs(text, "a").error().en, testing::StartsWith(message));
}

TEST(Klippel, AnglesComeFromTheHeaderOrElseTheName) {
    const auto with_top = [](std::string_view top) {
        return klippel_angles(sformat("Param_Coord_x2 = 30\nParam_Coord_x3 = 90\nParam_Coord_Top = {}", top),
                              "IR001002");
    };
    EXPECT_EQ(with_top("[90 0]"), (KlippelAngles{30, 90}));
    EXPECT_EQ(with_top("0, 90"), (KlippelAngles{90, 30}));
    EXPECT_EQ(with_top("45 45"), (KlippelAngles{2, 1}));
    EXPECT_EQ(with_top("90 0\nParam_Coord_Type = Cartesian"), (KlippelAngles{2, 1}));
    EXPECT_EQ(klippel_angles("", "delphi_Phi90_Theta30.txt"), (KlippelAngles{30, 90}));
    EXPECT_EQ(klippel_angles("", "phi-10.5theta 45"), (KlippelAngles{45, -10.5}));
    EXPECT_EQ(klippel_angles("", "AIR090030 IR0900301"), std::nullopt);
}

TEST(BatchImport, ReadsTheAngleAtTheEndOfAName) {
    const std::pair<const char*, const char*> cases[] = {
        {"a_v0h30.wav", "h30"},    {"a_h30v0.wav", "h30"},   {"a_v-15h0.wav", "v-15"},
        {"a_-15v.wav", "v-15"},    {"V0H0", "h0"},           {"a_v10h30.wav", "oblique"},
        {"a@-45.wav", "@-45"},     {"a@.wav", "none"},       {"wooferh30.wav", "none"},
        {"speaker30h.wav", "h30"}, {"xv10h30.wav", "h30"},   {"v99999999999h0", "h0"},
        {".h30", "none"},          {"angle.V20.wav", "v20"}, {"missing_h450.txt", "h450"},
        {"a_30.wav", "none"},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(classified(name), expected) << name;
}

TEST(BatchImport, PutsAKlippelDirectionOnItsPlane) {
    const TemporaryFolder folder;
    const std::pair<const char*, const char*> cases[] = {
        {"IR090030.TXT", "h30"}, {"phi90_theta-30.txt", "h-30"}, {"IR180020.txt", "v-20"}, {"IR360020.txt", "v20"},
        {"IR045000.txt", "h0"},  {"IR045030.txt", "oblique"},    {"a_h30.txt", "none"},
    };
    for (const auto& [name, expected] : cases) {
        ASSERT_TRUE(write_file_atomically(folder / name, klippel(""), {.durable = false}));
        EXPECT_EQ(classified(folder / name), expected) << name;
    }
}

} // namespace
} // namespace korvel::io
