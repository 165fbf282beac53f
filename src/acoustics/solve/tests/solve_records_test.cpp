#include "acoustics/solve/kept_solves.h"
#include "acoustics/solve/solve_computation.h"

#include <gtest/gtest.h>

#include "base/files.h"

#include <fstream>

namespace korvel::acoustics {
namespace {

namespace fs = std::filesystem;

EnclosureSolveDescription one_cone(double x_mm = 0.0) {
    return {.elements = {{.shape = SolveDisk{0.05}, .index = 2, .centre_mm = {x_mm, 0, 150}, .normal = {0, 0, 1}}},
            .box_mm = {300, 500, 300}};
}

TEST(SolveDescription, NamesEveryLengthInWholeMicrometres) {
    EnclosureSolveDescription described = one_cone();
    described.elements.push_back({.shape = SolveRectangle{0.01, 0.02, {1, 0, 0}, {0, 1, 0}},
                                  .index = 3,
                                  .centre_mm = {0, -100.0004, 150},
                                  .normal = {0, 0, 1}});
    EXPECT_EQ(enclosure_description_text(described),
              "box 300000 x 500000 x 300000 um, in free space\n"
              "element 2 at [0, 0, 150000] um facing [0, 0, 1000], a disk of radius 50000 um\n"
              "element 3 at [0, -100000, 150000] um facing [0, 0, 1000], a rectangle of half sides 10000 x 20000 um "
              "along [1000, 0, 0] and [0, 1000, 0]");
    described.floor_mm = 12.5;
    EXPECT_NE(enclosure_description_text(described).find("12500 um over a floor"), std::string::npos);

    EXPECT_EQ(solve_id(one_cone(0.0002)), solve_id(one_cone(0.0004)));
    EXPECT_NE(solve_id(one_cone(0.0004)), solve_id(one_cone(0.001)));
}

TEST(SolveDescription, FrequenciesRunFrom20To1250HzInEqualRatios) {
    const auto& f = solve_frequencies();
    EXPECT_DOUBLE_EQ(f.front(), 20.0);
    EXPECT_NEAR(f.back(), 1250.0, 1e-9);
    EXPECT_NEAR(f[24], std::sqrt(20.0 * 1250.0), 1e-9);
}

TEST(SolveMemory, ASystemLargerThanTheMemoryIsRefusedWithAText) {
    const Result<std::size_t> refused = check_system_fits(100'000, 64'000'000'000);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("100000 unknowns need 160.0 GB"), std::string::npos);
}

TEST(SolveMemory, TwoSystemsAreHeldAtOnceOnlyWhereBothFit) {
    // 16 MB a system of 1,000 unknowns.
    const struct {
        std::optional<std::uint64_t> available;
        std::size_t systems;
    } cases[] = {{16'000'000, 1}, {31'999'999, 1}, {32'000'000, 2}, {64'000'000'000, 2}, {std::nullopt, 1}};
    for (const auto& [available, systems] : cases)
        EXPECT_EQ(check_system_fits(1000, available).value(), systems) << available.value_or(0) << " bytes";
    EXPECT_FALSE(check_system_fits(1000, 15'999'999));
}

/// A small solved record, as a kept file would hold it.
EnclosureTransfer small_transfer() {
    EnclosureTransfer transfer;
    transfer.vertices_m = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    transfer.triangles = {{0, 1, 2}};
    transfer.elements = {{2, {0.1, 0.2, 0.3}}};
    transfer.matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    transfer.floor = EnclosureTransfer::Plane{{0, -0.25, 0}, {0, 1, 0}};
    for (const double f : solve_frequencies())
        transfer.frequencies.push_back({{{{f, 1}, {2, f}, {3, 3}}}, {{{0, -f}}}, f});
    transfer.triangles_solved = 1;
    transfer.solve_time_s = 0.5;
    return transfer;
}

class KeptSolves : public testing::Test {
protected:
    // A folder of each test's own: the test runner starts the tests of this group side by side.
    fs::path folder =
        fs::path(testing::TempDir()) /
        ("korvel-kept-solves-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name())) / "bem";
    void SetUp() override { fs::remove_all(folder); }
    void TearDown() override { fs::remove_all(folder.parent_path()); }
    fs::path path() const { return kept_solve_path(folder, kept_solve_key_text(one_cone())); }
};

TEST_F(KeptSolves, ASolveReadsBackAsItWasWritten) {
    write_kept_solve(folder, one_cone(), small_transfer());
    const auto read = read_kept_solve(folder, one_cone());
    ASSERT_TRUE(read);
    EXPECT_EQ(encode_transfer_payload(*read), encode_transfer_payload(small_transfer()));
    EXPECT_FALSE(read_kept_solve(folder, one_cone(1.0))) << "another description has another file";
}

TEST_F(KeptSolves, AFileThatDoesNotHoldWhatItClaimsIsDeleted) {
    struct Case {
        const char* fault;
        void (*spoil)(EnclosureTransfer&);
    };
    const Case cases[] = {
        {"a triangle's index past the vertices", [](EnclosureTransfer& t) { t.triangles[0][2] = 3; }},
        {"a pressure vector short of the vertices",
         [](EnclosureTransfer& t) { t.frequencies[5].pressures[0].pop_back(); }},
        {"a gradient vector longer than the triangles",
         [](EnclosureTransfer& t) { t.frequencies[7].normal_derivatives[0].push_back({}); }},
        {"another element", [](EnclosureTransfer& t) { t.elements[0].index = 4; }},
        {"a frequency off by its last bit",
         [](EnclosureTransfer& t) { t.frequencies[48].freq_hz = std::nextafter(t.frequencies[48].freq_hz, 0.0); }},
        {"more triangles solved than meshed", [](EnclosureTransfer& t) { t.triangles_solved = 2; }},
    };
    for (const Case& c : cases) {
        EnclosureTransfer spoilt = small_transfer();
        c.spoil(spoilt);
        write_kept_solve(folder, one_cone(), spoilt);
        ASSERT_TRUE(fs::exists(path())) << c.fault;
        EXPECT_FALSE(read_kept_solve(folder, one_cone())) << c.fault;
        EXPECT_FALSE(fs::exists(path())) << c.fault;
    }
}

TEST_F(KeptSolves, ATruncatedOrForeignFileIsDeleted) {
    write_kept_solve(folder, one_cone(), small_transfer());
    std::string bytes = read_file(path()).value();
    for (const std::string& spoilt :
         {bytes.substr(0, bytes.size() - 1), bytes + '\0', std::string(bytes).replace(20, 1, "X")}) {
        std::ofstream(path(), std::ios::binary) << spoilt;
        EXPECT_FALSE(read_kept_solve(folder, one_cone()));
        EXPECT_FALSE(fs::exists(path()));
    }
}

} // namespace
} // namespace korvel::acoustics
