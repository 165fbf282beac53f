#include "base/stop_token.h"
#include "bem/cpu/test_row.h"
#include "bem/lu.h"
#include "bem/tests/support/bodies.h"

#include "base/parallel.h"
#include <gmock/gmock.h>

#include <thread>

namespace korvel::bem {
namespace {

SystemPlan plan_of(const Mesh& mesh, double k_max) {
    return plan_plain(mesh, {}, Coupling::BurtonMiller, k_max).value();
}

c64 point_source(const Vec3& offset, double k) {
    return std::polar(1.0 / length(offset), -k * length(offset));
}

TEST(Radiation, APulsatingSphereMatchesItsClosedFormEvenAtAnInteriorResonance) {
    constexpr double radius_m = 0.1;
    const Mesh mesh = sphere(radius_m, Solid::Icosahedron, 8);
    ASSERT_EQ(mesh.triangles.size(), 1280U);
    const SystemPlan plan = plan_of(mesh, wavenumber(1715.0));

    for (const auto& [freq_hz, pascals] : {std::pair{100.0, 7.441}, {1000.0, 36.25}, {1715.0, 39.35}}) {
        const double k = wavenumber(freq_hz);
        const Matrix<c64> sources = pulsation(mesh.triangles.size(), k);
        const c64 pressure = field_at_points(mesh, {solve(plan, sources, k), sources}, {{{0.6, 0.0, 0.8}}}, k)(0, 0);
        const double phase = std::numbers::pi / 2.0 - std::atan(k * radius_m) - k * (1.0 - radius_m);
        const c64 ratio = pressure / std::polar(pascals, phase);
        EXPECT_NEAR(std::abs(ratio), 1.0, 0.02) << freq_hz;
        EXPECT_NEAR(std::arg(ratio) * 180.0 / std::numbers::pi, 0.0, 2.0) << freq_hz;
    }
}

/// The worst relative error of the field around a box whose faces move as the air around a point source inside would.
double error_around_box(std::size_t divisions) {
    const Mesh mesh = box({0.3, 0.4, 0.25}, divisions);
    const Vec3 source{0.02, -0.03, 0.01};
    const double k = wavenumber(400.0);
    Matrix<c64> sources(mesh.triangles.size(), 1);
    for (std::size_t triangle = 0; triangle < sources.rows(); ++triangle) {
        const Vec3 normal = mesh.triangle_area_vector(triangle) * (1.0 / (2.0 * mesh.triangle_area(triangle)));
        for (const RulePoint& node : seven_point_rule()) {
            const Vec3 offset = blend(mesh.triangle_corners(triangle), hats_at(node.s, node.t)) - source;
            sources(triangle, 0) -= 2.0 * node.weight * point_source(offset, k) * c64(1.0, k * length(offset)) *
                                    dot(offset, normal) / dot(offset, offset);
        }
    }
    const std::vector<Vec3> points = {{0.0, 0.0, 1.0}, {-0.6, 0.8, 0.0}, {0.04, 0.03, 0.13}, {0.155, -0.11, 0.02}};
    const Matrix<c64> field = field_at_points(mesh, {solve(plan_of(mesh, k), sources, k), sources}, points, k);
    double worst = 0.0;
    for (std::size_t point = 0; point < points.size(); ++point)
        worst = std::max(worst, std::abs(field(point, 0) / point_source(points[point] - source, k) - 1.0));
    return worst;
}

TEST(Radiation, APointSourceInABoxIsReproducedFarAndNearAndBetterOnAFinerMesh) {
    const double coarse = error_around_box(6);
    EXPECT_GT(0.02, coarse);
    EXPECT_LT(error_around_box(12), 0.5 * coarse);
}

TEST(Radiation, TheFieldAtSeveralWaveNumbersIsThatOfEachAlone) {
    const Mesh mesh = box({0.3, 0.5, 0.3}, 6);
    const std::vector<double> ks = {wavenumber(20.0), wavenumber(400.0), wavenumber(1250.0), wavenumber(4000.0)};
    std::vector<SurfaceValues> surfaces;
    for (std::size_t wave = 0; wave < ks.size(); ++wave) {
        Matrix<c64> gradients = uneven_sources(mesh.triangles.size(), 2);
        for (c64& value : gradients.values())
            value *= std::polar(1.0, static_cast<double>(wave));
        Matrix<c64> pressures(mesh.vertices.size(), 2);
        for (std::size_t vertex = 0; vertex < pressures.rows(); ++vertex)
            for (std::size_t solution = 0; solution < 2; ++solution)
                pressures(vertex, solution) = std::polar(1.0 + 0.1 * static_cast<double>(vertex % 7),
                                                         0.3 * static_cast<double>(vertex + solution + wave));
        surfaces.push_back({pressures, gradients});
    }
    // Far from the box, at a middle distance where the nearest triangles take finer rules, and close to a face.
    const std::vector<Vec3> points = {{0.3, -0.4, 2.0}, {-1.9, 0.2, -0.5}, {0.2, 0.1, 0.5}, {0.01, 0.02, 0.17}};
    const std::vector<Matrix<c64>> together = field_at_points(mesh, surfaces, points, ks);
    ASSERT_EQ(together.size(), ks.size());
    for (std::size_t wave = 0; wave < ks.size(); ++wave) {
        const Matrix<c64> alone = field_at_points(mesh, surfaces[wave], points, ks[wave]);
        for (std::size_t point = 0; point < points.size(); ++point)
            for (std::size_t solution = 0; solution < 2; ++solution)
                EXPECT_NEAR(std::abs(together[wave](point, solution) - alone(point, solution)), 0.0,
                            1e-12 * std::abs(alone(point, solution)))
                    << wave << ' ' << point << ' ' << solution;
    }
}

TEST(Radiation, AFoldedSolveEqualsThatOfTheMirroredMesh) {
    const auto [mesh, fold] = mirror_upper_half(sphere(0.1, Solid::Octahedron, 4));
    const double k = wavenumber(900.0);
    const Matrix<c64> sources = uneven_sources(fold.part_triangle_count(), 2);
    Matrix<c64> on_both_halves(mesh.triangles.size(), 2);
    for (std::size_t triangle = 0; triangle < mesh.triangles.size(); ++triangle)
        for (const std::size_t source : {0, 1})
            on_both_halves(triangle, source) = sources(triangle % sources.rows(), source);

    const Matrix<c64> folded = solve(plan_folded(mesh, fold, {}, Coupling::BurtonMiller, k).value(), sources, k);
    EXPECT_LT(relative_error(unfold_solutions(folded, fold), solve(plan_of(mesh, k), on_both_halves, k)), 1e-4);
}

TEST(Assembly, TheSeriesEqualsDirectIntegrationAndThreadsChangeNothing) {
    // A wedge: coplanar, bent and sharply folded neighbours, and pairs close enough to be split.
    Mesh mesh = box({0.2, 0.1, 0.1}, 2);
    for (Vec3& vertex : mesh.vertices)
        vertex.x += 3.0 * vertex.y;
    const Matrix<c64> sources = uneven_sources(mesh.triangles.size(), 2);
    const SystemPlan with_series = plan_of(mesh, 12.0);
    const SystemPlan without = plan_of(mesh, 1000.0);
    ASSERT_TRUE(with_series.series && !without.series);

    const BurtonMillerSystem direct = assemble_system(without, sources, 11.0).value();
    const BurtonMillerSystem summed = assemble_system(with_series, sources, 11.0).value();
    EXPECT_LT(relative_error(summed.matrix, direct.matrix), 1e-12);
    EXPECT_LT(relative_error(summed.right_sides, direct.right_sides), 1e-12);
    EXPECT_EQ(assemble_system(with_series, sources, 90.0)->matrix, assemble_system(without, sources, 90.0)->matrix);

    const ThreadLimit one_thread(1);
    const BurtonMillerSystem alone = assemble_system(plan_of(mesh, 12.0), sources, 11.0).value();
    EXPECT_EQ(alone.matrix, summed.matrix);
    EXPECT_EQ(alone.right_sides, summed.right_sides);
}

TEST(Assembly, ASystemOfManyChunksIsTheSameOnAnyNumberOfThreads) {
    // Enough test triangles for the rows of one chunk to be added while those of the next are integrated.
    const auto [mesh, fold] = mirror_upper_half(sphere(0.1, Solid::Octahedron, 14));
    ASSERT_GT(fold.part_triangle_count(), 3 * 256U);
    const double k = wavenumber(1500.0);
    const SystemPlan plan = plan_folded(mesh, fold, {}, Coupling::BurtonMiller, k).value();
    const Matrix<c64> sources = uneven_sources(fold.part_triangle_count(), 2);
    const auto on_threads = [&](int threads) {
        const ThreadLimit limit(threads);
        return assemble_system(plan, sources, k).value();
    };
    const BurtonMillerSystem alone = on_threads(1);
    for (const int threads : {3, 8}) {
        const BurtonMillerSystem shared = on_threads(threads);
        EXPECT_EQ(shared.matrix, alone.matrix) << threads << " threads";
        EXPECT_EQ(shared.right_sides, alone.right_sides) << threads << " threads";
    }
}

TEST(Assembly, ATestRowWritesItsListsByRowOnlyInTheRowsOfItsPlan) {
    // The assembly adds and clears only those rows: plain, folded, and with pairs close enough to be split.
    Mesh wedge = box({0.2, 0.1, 0.1}, 3);
    for (Vec3& vertex : wedge.vertices)
        vertex.x += 3.0 * vertex.y;
    const Mesh sphere_mesh = sphere(0.1, Solid::Icosahedron, 5);
    const auto [mirrored, fold] = mirror_upper_half(sphere(0.1, Solid::Octahedron, 6));
    const double k = wavenumber(2000.0);
    const std::vector<std::pair<const Mesh*, FoldedMesh>> bodies = {
        {&wedge, plain_fold(wedge)}, {&sphere_mesh, plain_fold(sphere_mesh)}, {&mirrored, fold}};
    for (const auto& [mesh, body_fold] : bodies) {
        const SystemPlan plan = plan_folded(*mesh, body_fold, {}, Coupling::BurtonMiller, k).value();
        const std::size_t rows = body_fold.part_vertex_count();
        const Matrix<c64> sources = uneven_sources(body_fold.part_triangle_count(), 2);
        std::vector<TestRow::Entry> entries(mesh->vertices.size() + sources.columns());
        std::vector<Complex<double>> values(4 * rows);
        std::size_t outside = 0, inside = 0;
        for (std::size_t x = 0; x < body_fold.part_triangle_count(); ++x) {
            std::ranges::fill(entries, TestRow::Entry{});
            std::ranges::fill(values, Complex<double>{});
            const std::span<Complex<double>> all(values);
            TestRow row{std::span(entries).first(mesh->vertices.size()),
                        std::span(entries).last(sources.columns()),
                        {all.subspan(0, rows), all.subspan(rows, rows), all.subspan(2 * rows, rows)},
                        all.subspan(3 * rows)};
            integrate_test_row(plan, k, sources, x, row);
            std::vector<bool> later(rows, false);
            const std::span<const std::size_t> runs = plan.later_rows[x];
            ASSERT_EQ(runs.size() % 2, 0U);
            for (std::size_t run = 0; run < runs.size(); run += 2)
                for (std::size_t at = runs[run]; at < runs[run + 1]; ++at)
                    later[at] = true;
            for (std::size_t at = 0; at < 4 * rows; ++at) {
                const bool zero = values[at].re == 0.0 && values[at].im == 0.0;
                outside += !later[at % rows] && !zero;
                inside += later[at % rows] && !zero;
            }
        }
        EXPECT_EQ(outside, 0U) << mesh->triangles.size() << " triangles";
        EXPECT_GT(inside, 0U) << mesh->triangles.size() << " triangles";
    }
}

TEST(Assembly, EachEntryOfAOneChunkSystemTakesItsTermsInTheOrderOfTheRows) {
    // Summed here term by term: first what each row adds to its corners' rows, row after row, then what the rows keep
    // for the later triangles in their corners' columns, then the jump. Plain with split pairs, and folded, where a
    // column takes the entries of all its vertex's images.
    Mesh wedge = box({0.2, 0.1, 0.1}, 2);
    for (Vec3& vertex : wedge.vertices)
        vertex.x += 3.0 * vertex.y;
    const auto [mirrored, fold] = mirror_upper_half(sphere(0.1, Solid::Octahedron, 6));
    const double k = wavenumber(2000.0);
    const std::vector<std::pair<const Mesh*, FoldedMesh>> bodies = {{&wedge, plain_fold(wedge)}, {&mirrored, fold}};
    for (const auto& [mesh, body_fold] : bodies) {
        const SystemPlan plan = plan_folded(*mesh, body_fold, {}, Coupling::BurtonMiller, k).value();
        const std::size_t rows = body_fold.part_vertex_count(), tests = body_fold.part_triangle_count();
        ASSERT_LE(tests, 256U) << "one chunk";
        const Matrix<c64> sources = uneven_sources(tests, 2);
        std::vector<std::vector<TestRow::Entry>> entries(tests);
        std::vector<std::vector<Complex<double>>> values(tests);
        std::vector<TestRow> test_rows;
        for (std::size_t x = 0; x < tests; ++x) {
            entries[x].resize(mesh->vertices.size() + sources.columns());
            values[x].resize(4 * rows);
            const std::span<Complex<double>> all(values[x]);
            test_rows.push_back({std::span(entries[x]).first(mesh->vertices.size()),
                                 std::span(entries[x]).last(sources.columns()),
                                 {all.subspan(0, rows), all.subspan(rows, rows), all.subspan(2 * rows, rows)},
                                 all.subspan(3 * rows)});
            integrate_test_row(plan, k, sources, x, test_rows.back());
        }
        Matrix<c64> expected(rows, rows);
        for (std::size_t x = 0; x < tests; ++x)
            for (std::size_t column = 0; column < rows; ++column)
                for (const std::size_t vertex : body_fold.vertex_images[column])
                    for (std::size_t a = 0; a < 3; ++a)
                        expected(mesh->triangles[x][a], column) +=
                            c64(test_rows[x].by_vertex[vertex][a].re, test_rows[x].by_vertex[vertex][a].im);
        for (std::size_t x = 0; x < tests; ++x)
            for (std::size_t a = 0; a < 3; ++a)
                for (std::size_t row = 0; row < rows; ++row)
                    expected(row, mesh->triangles[x][a]) +=
                        c64(test_rows[x].by_row[a][row].re, test_rows[x].by_row[a][row].im);
        add_matrix_jump(*mesh, tests, expected);

        for (const int threads : {1, 8}) {
            const ThreadLimit limit(threads);
            EXPECT_EQ(assemble_system(plan, sources, k)->matrix, expected)
                << mesh->triangles.size() << " triangles, " << threads << " threads";
        }
    }
}

TEST(Failures, ASingularOrNonFiniteSystemIsNoSolution) {
    EXPECT_FALSE(solve_system(Matrix<c64>(2, 2), uneven_sources(2, 1)));

    Mesh mesh = sphere(0.1, Solid::Octahedron, 1);
    mesh.vertices[mesh.triangles[0][0]] = mesh.vertices[mesh.triangles[0][1]];
    BurtonMillerSystem system = assemble_system(plan_of(mesh, 5.0), pulsation(8, 5.0), 5.0).value();
    EXPECT_THAT(solve_system(system.matrix, system.right_sides).error(), testing::HasSubstr("no finite solution"));
}

// The sanitizers' allocators end the program where ours throws.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Failures, ASystemTooLargeForMemoryIsRefused) {
    Mesh mesh = sphere(0.1, Solid::Octahedron, 1);
    mesh.vertices.resize(3'000'000);
    EXPECT_EQ(assemble_system(plan_of(mesh, 5.0), pulsation(8, 5.0), 5.0).error(),
              "a system of 3000000 unknowns does not fit in memory");
}
#endif

TEST(Cancelling, StopsEveryStepAndLeavesTheNextSolveRight) {
    const Mesh mesh = sphere(0.1, Solid::Octahedron, 4);
    const SystemPlan plan = plan_of(mesh, 5.0);
    const Matrix<c64> sources = pulsation(mesh.triangles.size(), 5.0);
    const Matrix<c64> expected = solve(plan, sources, 5.0);

    const StopToken token;
    with_stop_token(token, [&] {
        const std::jthread canceller(
            [&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)), token.raise(); });
        Result<Matrix<c64>> outcome;
        while (outcome) {
            auto system = assemble_system(plan, sources, 5.0);
            outcome = system ? solve_system(system->matrix, system->right_sides) : fail(system.error());
        }
        EXPECT_EQ(outcome.error(), cancelled_text);
        EXPECT_EQ(plan_plain(mesh, {}, Coupling::None, 5.0).error(), cancelled_text);
        EXPECT_EQ(solve_system(Matrix<c64>(1, 1), Matrix<c64>(1, 1)).error(), cancelled_text);
        EXPECT_EQ(field_at_points(mesh, {expected, sources}, {{{1.0, 0.0, 0.0}}}, 5.0)(0, 0), 0.0);
    });
    EXPECT_LT(relative_error(solve(plan, sources, 5.0), expected), 1e-12);
}

} // namespace
} // namespace korvel::bem
