#include "base/stop_token.h"
#include "bem/gpu/clusters.h"
#include "bem/gpu/frequencies.h"
#include "bem/tests/support/bodies.h"

#include <gmock/gmock.h>

#include <fstream>
#include <ranges>

namespace korvel::bem {
namespace {

using namespace testing;

/// Runs on Mesa's software driver, whatever else the machine has, under the validation layer.
class Gpu : public Test {
protected:
    Gpu() {
        setenv("VK_LOADER_DRIVERS_SELECT", "lvp*", 1);
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
        setenv("TOLVANE_GPU_SOFTWARE", "", 1);
        internal::CaptureStdout();
    }
    ~Gpu() override { EXPECT_EQ(internal::GetCapturedStdout(), "") << "the validation layer prints what it finds"; }

    /// Low orders keep the software driver quick; the high edge rule is still long enough to be cut into two leaves.
    const QuadratureOptions options{
        .identical_order = 4, .edge_order = 3, .vertex_order = 3, .edge_order_high = 5, .vertex_order_high = 4};

    /// Solves on both paths; frequency f has `source_counts[f]` sources.
    void expect_as_on_cpu(GpuSystem& system, const SystemPlan& plan, std::vector<double> ks,
                          std::vector<int> source_counts) {
        const auto sources = [&](std::size_t f) {
            return uneven_sources(plan.fold.part_triangle_count(), source_counts[f]);
        };
        std::size_t delivered = 0;
        const Status solved =
            solve_frequencies_on_gpu(system, ks, sources, [&](std::size_t f, FrequencySolution result) {
                EXPECT_EQ(f, delivered++);
                EXPECT_EQ(result.outcome, SolveOutcome::Converged);
                EXPECT_LT(relative_error(result.solution, solve(plan, sources(f), ks[f])), 1e-3) << "k = " << ks[f];
            });
        EXPECT_TRUE(solved) << solved.error();
        EXPECT_EQ(delivered, ks.size());
    }
};

TEST_F(Gpu, EqualsTheCpuOnPlainAndFoldedMeshes) {
    const GpuContext context = GpuContext::build().value();
    const auto [mesh, fold] = mirror_upper_half(sphere(0.1, Solid::Octahedron, 6));
    // A small budget makes several chunks; five sources make R itself, while the other slot is still at work.
    GpuSystem folded =
        GpuSystem::build_folded(context, mesh, fold, options, Coupling::BurtonMiller, {2, 200'000}).value();
    expect_as_on_cpu(folded, plan_folded(mesh, fold, options, Coupling::BurtonMiller, 40.0).value(),
                     {2.0, 3.0, 4.5, 31.4, 120.0}, {4, 4, 4, 5, 1});

    // Far from the origin, with sharp folds and pairs that are split.
    Mesh wedge = box({0.2, 0.1, 0.1}, 3);
    for (Vec3& vertex : wedge.vertices)
        vertex.x += 1.3 * vertex.y + 100.0;
    GpuSystem plain = GpuSystem::build(context, wedge, options, Coupling::BurtonMiller, {.slot_count = 1}).value();
    const SystemPlan plan = plan_plain(wedge, options, Coupling::BurtonMiller, 20.0).value();
    const Matrix<c64> sources = uneven_sources(wedge.triangles.size(), 1);
    EXPECT_EQ(plain.finish(0).error(), "no system was started in this slot");
    EXPECT_EQ(plain.start(0, uneven_sources(5, 1), 1.0).error(), "5 source values for 108 triangles");

    // A cancelled run leaves its system behind, and the next one is right all the same.
    const StopToken token;
    const auto cancel = [&](std::size_t, FrequencySolution) { token.raise(); };
    with_stop_token(token, [&] {
        ASSERT_TRUE(plain.start(0, sources, 1.0));
        EXPECT_EQ(solve_frequencies_on_gpu(
                      plain, {{1.0, 2.0}}, [&](std::size_t) { return sources; }, cancel)
                      .error(),
                  cancelled_text);
    });
    ASSERT_TRUE(plain.start(0, sources, 7.0));
    EXPECT_EQ(with_stop_token(token, [&] { return plain.finish(0); }).error(), cancelled_text);
    expect_as_on_cpu(plain, plan, {10.0, 20.0}, {2, 6});

    Mesh large = sphere(0.1, Solid::Octahedron, 1);
    large.vertices.resize(65'535);
    EXPECT_EQ(GpuSystem::build(context, large, options, Coupling::None).error(),
              "a system of 65535 unknowns is larger than the GPU's bindings");
}

/// Whether the process has the software driver's library mapped.
bool software_driver_is_loaded() {
    std::ifstream maps("/proc/self/maps");
    return std::ranges::any_of(std::views::istream<std::string>(maps),
                               [](const std::string& word) { return word.contains("libvulkan_lvp"); });
}

TEST_F(Gpu, SaysWhyThereIsNoneAndKeepsTheDriverLoaded) {
    unsetenv("TOLVANE_GPU_SOFTWARE");
    EXPECT_THAT(GpuContext::build().error(), AllOf(StartsWith("no usable GPU: "), HasSubstr(", software, Vulkan ("),
                                                   EndsWith(": a software renderer")));
    // Unloading a driver would take away the code of the threads that it leaves running.
    EXPECT_TRUE(software_driver_is_loaded());
}

TEST(GpuContext, SaysSoWhenThereIsNoDriver) {
    // The loader reads the list of drivers once per process, so this runs in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("VK_LOADER_DRIVERS_SELECT", "none", 1);
            std::fputs(GpuContext::build().error().c_str(), stderr);
            std::exit(0);
        },
        ExitedWithCode(0), "^no GPU through Vulkan \\(Vulkan, DirectX 12, Metal\\)$");
}

TEST(Clusters, NoRowCarriesMoreCornersThanItsPlanHolds) {
    Mesh fan{.vertices = {{}}};
    for (std::size_t spoke = 0; spoke < 20; ++spoke) {
        fan.vertices.push_back({std::cos(0.3 * spoke), std::sin(0.3 * spoke), 0.0});
        fan.triangles.push_back({0, 1 + spoke, 1 + (spoke + 1) % 20});
    }
    const ClusterTables clusters = build_clusters(fan, 20);
    EXPECT_EQ(clusters.cluster_count(), 2U);
    EXPECT_EQ(std::ranges::count_if(clusters.placements, [](std::size_t slot) { return slot < CLUSTER; }), 16);
}

/// The system whose matrix moves each value to the next row, and the last to the first, beside `diagonal` times itself.
ReadSystem shift_system(std::size_t n, float diagonal) {
    ReadSystem system{RightSide::Sources, {n, 1}, {n, n}};
    system.values(0, 0) = 1.0F;
    for (std::size_t row = 0; row < n; ++row) {
        system.matrix(row, row) = diagonal;
        system.matrix((row + 1) % n, row) = 1.0F;
    }
    return system;
}

TEST(Gmres, UsesAGoodGuessAndDropsABadOne) {
    const Matrix<c64> one_source(1, 1);
    const FrequencySolution cold = solve_read_system(shift_system(200, 2.0F), one_source, std::nullopt).value();
    EXPECT_NEAR(cold.solution(2, 0).real(), 0.125, 1e-5);
    EXPECT_EQ(solve_read_system(shift_system(200, 2.0F), one_source, cold.solution)->products, 0U);
    EXPECT_EQ(solve_read_system(shift_system(200, 2.0F), one_source, uneven_sources(200, 1))->products, cold.products);
    EXPECT_EQ(solve_read_system(shift_system(200, 2.0F), {1, 2}, std::nullopt).error(), "2 sources given, 1 assembled");
}

TEST(Gmres, FallsBackOnLuWhenItStagnatesAndRefusesWhatIsNotFinite) {
    // A pure shift of n rows gains nothing before step n.
    const FrequencySolution shifted = solve_read_system(shift_system(200, 0.0F), {1, 1}, std::nullopt).value();
    EXPECT_THAT(shifted, FieldsAre(_, 150U, SolveOutcome::LuFallback));
    EXPECT_EQ(shifted.solution(199, 0), 1.0);
    EXPECT_THAT(solve_read_system(shift_system(9, NAN), {1, 1}, std::nullopt).error(), HasSubstr("no finite solution"));
}

} // namespace
} // namespace korvel::bem
