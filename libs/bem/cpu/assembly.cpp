#include "bem/cpu/assembly.h"

#include "bem/cpu/test_row.h"
#include "bem/solver_pool.h"

namespace korvel::bem {
namespace {

constexpr std::size_t most_chunk_bytes = std::size_t{1} << 28;
/// Enough to keep the cores busy, and few enough for the rows to be in the cache still when they are added.
constexpr std::size_t most_chunk_rows = 256;
constexpr std::size_t columns_per_task = 8;

c64 as_c64(const Complex<double>& value) {
    return {value.re, value.im};
}

/// Works through the test triangles a chunk at a time: their rows side by side, then the columns of A side by side.
/// So no two tasks write one entry, and each entry is summed in the order of the triangles.
class Assembler {
public:
    Assembler(const SystemPlan& plan, const Matrix<c64>& sources, double k)
        : plan_(plan), sources_(sources), k_(k),
          unknowns_(plan.fold.part_vertex_count()), system_{{unknowns_, unknowns_}, {unknowns_, sources.columns()}} {}

    Result<BurtonMillerSystem> run() && {
        const double alpha = coupling_at(plan_.coupling, k_);
        const std::size_t test_count = sources_.rows();
        const std::size_t row_bytes = plan_.mesh.vertices.size() * sizeof(TestRow::Entry);
        const std::size_t chunk = std::clamp<std::size_t>(most_chunk_bytes / (row_bytes + 1), 1, most_chunk_rows);
        for (std::size_t first = 0; first < test_count; first += chunk)
            if (const Status added = add_chunk(first, std::min(chunk, test_count - first)); !added)
                return fail(added.error());

        add_matrix_jump(plan_.mesh, test_count, system_.matrix);
        add_source_jump(plan_.mesh, alpha, sources_, system_.right_sides);
        return std::move(system_);
    }

private:
    Status add_chunk(std::size_t first, std::size_t count) {
        rows_.resize(count);
        std::vector<Matrix<c64>> driven(count);
        const Status integrated = for_each_until_stopped(count, [&](std::size_t index) {
            TestRow row{.by_vertex = std::move(rows_[index])};
            integrate_test_row(plan_, k_, first + index, row);
            driven[index] = apply_sources(row);
            rows_[index] = std::move(row.by_vertex);
        });
        if (!integrated)
            return integrated;

        const auto tests = std::span(plan_.mesh.triangles).subspan(first, count);
        for (std::size_t index = 0; index < count; ++index)
            for (std::size_t source = 0; source < sources_.columns(); ++source)
                for (std::size_t a = 0; a < 3; ++a)
                    system_.right_sides(tests[index][a], source) += driven[index](a, source);
        return for_each_until_stopped((unknowns_ + columns_per_task - 1) / columns_per_task, [&](std::size_t task) {
            add_columns(tests, task * columns_per_task, std::min((task + 1) * columns_per_task, unknowns_));
        });
    }

    /// A row's three lines of R times q, most of which is zero.
    Matrix<c64> apply_sources(const TestRow& row) const {
        Matrix<c64> driven(3, sources_.columns());
        for (std::size_t source = 0; source < sources_.columns(); ++source) {
            // Summed in registers, with the plain product of finite values: what std::complex computes for them.
            std::array<Complex<double>, 3> sums{};
            for (std::size_t column = 0; column < sources_.rows(); ++column) {
                const c64 value = sources_(column, source);
                if (value == 0.0)
                    continue;
                for (const std::size_t triangle : plan_.fold.triangle_images[column]) {
                    for (std::size_t a = 0; a < 3; ++a) {
                        const Complex<double>& entry = row.by_triangle[triangle][a];
                        sums[a] += {entry.re * value.real() - entry.im * value.imag(),
                                    entry.re * value.imag() + entry.im * value.real()};
                    }
                }
            }
            for (std::size_t a = 0; a < 3; ++a)
                driven(a, source) = as_c64(sums[a]);
        }
        return driven;
    }

    void add_columns(std::span<const mesh::Triangle> tests, std::size_t first, std::size_t end) {
        for (std::size_t index = 0; index < tests.size(); ++index)
            for (std::size_t column = first; column < end; ++column)
                for (const std::size_t vertex : plan_.fold.vertex_images[column])
                    for (std::size_t a = 0; a < 3; ++a)
                        system_.matrix(tests[index][a], column) += as_c64(rows_[index][vertex][a]);
    }

    const SystemPlan& plan_;
    const Matrix<c64>& sources_;
    double k_;
    std::size_t unknowns_;
    BurtonMillerSystem system_;
    /// What each test triangle of the chunk adds to A.
    std::vector<std::vector<TestRow::Entry>> rows_;
};

} // namespace

Result<BurtonMillerSystem> assemble_system(const SystemPlan& plan, const Matrix<c64>& sources, double k) {
    if (sources.rows() != plan.fold.part_triangle_count())
        contract_broken(sformat("a source value per column of triangles ({} for {})", sources.rows(),
                                plan.fold.part_triangle_count()));
    try {
        return Assembler(plan, sources, k).run();
    } catch (const std::bad_alloc&) {
        return fail("a system of {} unknowns does not fit in memory", plan.fold.part_vertex_count());
    }
}

} // namespace korvel::bem
