#include "acoustics/solve/element_transfer.h"
#include "acoustics/solve/kept_solves.h"
#include "acoustics/solve/solve_computation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::acoustics {
namespace {

/// A box 300 × 500 × 300 mm with a cone of 300 cm² in the middle of its front.
EnclosureSolveDescription box_with_cone(std::optional<double> floor_mm) {
    const double radius_m = std::sqrt(300e-4 / std::numbers::pi);
    return {.floor_mm = floor_mm,
            .elements = {{.shape = SolveDisk{radius_m}, .index = 0, .centre_mm = {0, 0, 150}, .normal = {0, 0, 1}}},
            .box_mm = {300, 500, 300}};
}

double level_db(const Complex& value) {
    return 20.0 * std::log10(std::abs(value));
}

/// The box solved once in free space for all the tests here.
const EnclosureTransfer& free_box() {
    static const EnclosureTransfer solved = [] {
        SolveProgress progress;
        auto result = compute_enclosure_solve(box_with_cone(std::nullopt), true, progress);
        EXPECT_EQ(progress.done.load(), solve_frequency_count);
        return std::move(result).value();
    }();
    return solved;
}

/// Far away at low frequencies a small box radiates as a point source: as much behind it as in front, and twice as
/// much on a rigid floor, whose image adds in phase.
TEST(EnclosureSolve, ABoxAtLowFrequenciesIsAPointSource) {
    const EnclosureTransfer* free = &free_box();
    const std::array at_20_hz{20.0};
    for (const Vec3& point : {Vec3{0, 0, 10'000}, Vec3{0, 0, -10'000}}) {
        const auto transfer = element_transfer_at_frequencies(*free, 0, point, at_20_hz);
        ASSERT_TRUE(transfer);
        EXPECT_NEAR(level_db((*transfer)[0]), 0.0, 0.5) << point.z;
    }
    EXPECT_FALSE(element_transfer_at_point(*free, 0, {0, 0, 100})) << "inside the box";
    EXPECT_FALSE(element_transfer_at_point(*free, 0, {0, 0, 150.9})) << "at the cone";
    EXPECT_FALSE(element_transfer_at_point(*free, 1, {0, 0, 1000})) << "no such element";

    SolveProgress floor_progress;
    const auto standing = compute_enclosure_solve(box_with_cone(0.0), true, floor_progress);
    ASSERT_TRUE(standing) << reason_log_text(standing.error());
    const auto on_floor = element_transfer_at_frequencies(*standing, 0, {0, -250, 10'000}, at_20_hz);
    ASSERT_TRUE(on_floor);
    EXPECT_NEAR(level_db((*on_floor)[0]), 20.0 * std::log10(2.0), 0.5);
    EXPECT_FALSE(element_transfer_at_point(*standing, 0, {0, -251, 10'000})) << "under the floor";

    const auto folder = std::filesystem::path(testing::TempDir()) / "korvel-solved-box" / "bem";
    write_kept_solve(folder, box_with_cone(0.0), *standing);
    const auto kept = read_kept_solve(folder, box_with_cone(0.0));
    ASSERT_TRUE(kept);
    EXPECT_EQ(encode_transfer_payload(*kept), encode_transfer_payload(*standing));
    EXPECT_EQ(element_transfer_at_frequencies(*kept, 0, {0, -250, 10'000}, at_20_hz), on_floor);
}

TEST(EnclosureSolve, ElementsOnASideAndOnTheTopAreNotSolved) {
    EnclosureSolveDescription description = box_with_cone(std::nullopt);
    description.elements.push_back(
        {.shape = SolveDisk{0.02}, .index = 1, .centre_mm = {150, 0, 0}, .normal = {1, 0, 0}});
    description.elements.push_back(
        {.shape = SolveDisk{0.02}, .index = 2, .centre_mm = {0, 250, 0}, .normal = {0, 1, 0}});
    SolveProgress progress;
    const auto solved = compute_enclosure_solve(description, true, progress);
    ASSERT_FALSE(solved);
    EXPECT_TRUE(std::holds_alternative<SidesAndTop>(solved.error()));
}

/// A GPU that fails, by a failure or by throwing, hands the solve to the CPU, which makes it again from the first
/// frequency: the same solve as on the CPU alone. A cancelled one ends the solve instead.
TEST(EnclosureSolve, AFailingGpuHandsTheSolveToTheCpu) {
    const EnclosureSolveDescription small{
        .elements = {{.shape = SolveDisk{0.03}, .index = 0, .centre_mm = {0, 0, 60}, .normal = {0, 0, 1}}},
        .box_mm = {120, 120, 120}};
    SolveProgress cpu_progress;
    const auto on_cpu = compute_enclosure_solve(small, true, cpu_progress);
    ASSERT_TRUE(on_cpu) << reason_log_text(on_cpu.error());

    using Outcome = std::optional<Result<SolveSolutions>>;
    const std::vector<std::pair<std::string, GpuSolveStep>> failing{
        {"failed",
         [](const SolveSurface&, std::span<const double>, SolveProgress& progress) -> Outcome {
             progress.done = 7;
             return Failure("the device was lost");
         }},
        {"threw",
         [](const SolveSurface&, std::span<const double>, SolveProgress& progress) -> Outcome {
             progress.done = 3;
             throw std::runtime_error("out of device memory");
         }},
        {"none", [](const SolveSurface&, std::span<const double>, SolveProgress&) -> Outcome { return std::nullopt; }},
    };
    for (const auto& [what, step] : failing) {
        SolveProgress progress;
        const auto solved = compute_enclosure_solve(small, false, progress, step);
        ASSERT_TRUE(solved) << what << ": " << reason_log_text(solved.error());
        EXPECT_FALSE(solved->on_gpu) << what;
        EXPECT_EQ(progress.done.load(), solve_frequency_count) << what;
        ASSERT_EQ(solved->frequencies.size(), on_cpu->frequencies.size()) << what;
        for (std::size_t i = 0; i < solved->frequencies.size(); ++i)
            EXPECT_TRUE(solved->frequencies[i].pressures == on_cpu->frequencies[i].pressures) << what << " " << i;
    }

    SolveProgress progress;
    const auto cancelled = compute_enclosure_solve(
        small, false, progress, [](const SolveSurface&, std::span<const double>, SolveProgress& counter) -> Outcome {
            counter.done = 5;
            return Failure("cancelled");
        });
    ASSERT_FALSE(cancelled);
    ASSERT_TRUE(std::holds_alternative<Layout>(cancelled.error()));
    EXPECT_EQ(std::get<Layout>(cancelled.error()).text, "cancelled");
    EXPECT_EQ(progress.done.load(), 5u) << "no frequency was solved on the CPU";
}

TEST(ElementTransfer, ReadsBetweenTheSolveFrequenciesAndTendsToOneAtZero) {
    const EnclosureTransfer* solved = &free_box();
    const Vec3 point{300, 0, 2000};
    const auto& f = solve_frequencies();
    const std::array freqs{0.0, f[3], f.back() * 2.0};
    const auto read = element_transfer_at_frequencies(*solved, 0, point, freqs);
    const auto list = element_transfer_at_point(*solved, 0, point);
    ASSERT_TRUE(read && list);
    EXPECT_EQ((*read)[0], Complex(1.0, 0.0));
    EXPECT_NEAR(std::abs((*read)[1] - (**list)[3]), 0.0, 1e-12);
    EXPECT_EQ((*read)[2], (**list).back());
    EXPECT_EQ(element_transfer_at_point(*solved, 0, {300.004, 0, 2000}), list) << "the same hundredth of a mm";
}

/// The field is the transfer carried over the distance: exact at the solve frequencies, and continuous between them.
TEST(ElementTransfer, TheFieldAtAPointIsTheTransferOverTheDistance) {
    const EnclosureTransfer* solved = &free_box();
    const Vec3 point{300, 0, 2000};
    const auto& f = solve_frequencies();
    const double r = length(point * 0.001 - Vec3{0, 0, 0.15});
    const std::array at_solve{f[0], f[10], f.back()};
    const auto field = element_field_at_point(*solved, 0, point, at_solve);
    const auto list = element_transfer_at_point(*solved, 0, point);
    ASSERT_TRUE(field && list);
    const std::array<std::size_t, 3> entries{0, 10, 48};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t entry = entries[i];
        const double k = 2.0 * std::numbers::pi * at_solve[i] / sound_speed_m_s;
        const Complex expected = (**list)[entry] * std::polar(1.0 / (4.0 * std::numbers::pi * r), -k * r);
        EXPECT_NEAR(std::abs((*field)[i] - expected), 0.0, 1e-9 * std::abs(expected)) << at_solve[i];
    }
    const double between = std::sqrt(f[10] * f[11]);
    const auto near_node = element_field_at_point(*solved, 0, point, std::array{f[10] * 1.0001, between});
    ASSERT_TRUE(near_node);
    EXPECT_NEAR(std::abs((*near_node)[0] - (*field)[1]), 0.0, 1e-3 * std::abs((*field)[1]));
    EXPECT_NEAR(20.0 * std::log10(std::abs((*near_node)[1]) * 4.0 * std::numbers::pi * r), level_db((**list)[10]), 0.2);
    EXPECT_FALSE(element_field_at_point(*solved, 0, {0, 0, 150.5}, at_solve)) << "at the cone";
}

} // namespace
} // namespace korvel::acoustics
