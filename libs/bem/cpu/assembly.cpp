#include "bem/cpu/assembly.h"

#include "base/scope_exit.h"
#include "bem/cpu/test_row.h"
#include "bem/solver_pool.h"

namespace korvel::bem {
namespace {

constexpr std::size_t most_chunk_bytes = std::size_t{1} << 28;
/// Enough to keep the cores busy, and few enough for the rows to be in the cache still when they are added.
constexpr std::size_t most_chunk_rows = 256;
constexpr std::size_t columns_per_task = 16;
constexpr std::size_t rows_per_task = 64;

c64 as_c64(const Complex<double>& value) {
    return {value.re, value.im};
}

/// Works through the test triangles a chunk at a time: their rows side by side, then the columns of A and the rows of
/// R q side by side. So no two tasks write one entry, and each entry is summed in the order of the triangles.
class Assembler {
public:
    Assembler(const SystemPlan& plan, const Matrix<c64>& sources, double k)
        : plan_(plan), sources_(sources), k_(k),
          unknowns_(plan.fold.part_vertex_count()), system_{{unknowns_, unknowns_}, {unknowns_, sources.columns()}} {}

    Result<BurtonMillerSystem> run() && {
        const double alpha = coupling_at(plan_.coupling, k_);
        const std::size_t test_count = sources_.rows();
        // As `lay_out_rows` lays a row out: an entry for each vertex and source, four values for each unknown.
        const std::size_t row_bytes = (plan_.mesh.vertices.size() + sources_.columns()) * sizeof(TestRow::Entry) +
                                      4 * unknowns_ * sizeof(Complex<double>);
        const std::size_t chunk = std::clamp<std::size_t>(most_chunk_bytes / (row_bytes + 1), 1, most_chunk_rows);
        const ScopeExit keep_rows([&] { give_back_rows(); });
        lay_out_rows(std::min(chunk, test_count));
        for (std::size_t first = 0; first < test_count; first += chunk)
            if (const Status added = add_chunk(first, std::min(chunk, test_count - first)); !added)
                return fail(added.error());

        add_matrix_jump(plan_.mesh, test_count, system_.matrix);
        add_source_jump(plan_.mesh, alpha, sources_, system_.right_sides);
        return std::move(system_);
    }

private:
    /// Rows for a chunk of `count` test triangles, side by side in the plan's storage, or in new storage while another
    /// system of the plan has that.
    void lay_out_rows(std::size_t count) {
        const std::size_t vertices = plan_.mesh.vertices.size();
        const std::size_t entries = vertices + sources_.columns(), values = 4 * unknowns_;
        {
            const std::lock_guard lock(plan_.row_storage->mutex);
            storage_.entries.swap(plan_.row_storage->entries);
            storage_.values.swap(plan_.row_storage->values);
        }
        // Growing keeps the start of the storage, which only needs the zeros that a row writes itself.
        storage_.entries.resize(std::max(storage_.entries.size(), count * entries));
        storage_.values.resize(std::max(storage_.values.size(), count * values));
        rows_.resize(count);
        for (std::size_t index = 0; index < count; ++index) {
            const std::span<TestRow::Entry> row = std::span(storage_.entries).subspan(index * entries, entries);
            const std::span<Complex<double>> row_values = std::span(storage_.values).subspan(index * values, values);
            rows_[index] = {row.first(vertices),
                            row.last(sources_.columns()),
                            {row_values.subspan(unknowns_, unknowns_), row_values.subspan(2 * unknowns_, unknowns_),
                             row_values.subspan(3 * unknowns_, unknowns_)},
                            row_values.first(unknowns_)};
        }
    }

    /// Keeps the rows' storage for the plan's next system.
    void give_back_rows() {
        const std::lock_guard lock(plan_.row_storage->mutex);
        if (storage_.entries.size() >= plan_.row_storage->entries.size()) {
            storage_.entries.swap(plan_.row_storage->entries);
            storage_.values.swap(plan_.row_storage->values);
        }
    }

    Status add_chunk(std::size_t first, std::size_t count) {
        const Status integrated = for_each_until_stopped(
            count, [&](std::size_t index) { integrate_test_row(plan_, k_, sources_, first + index, rows_[index]); });
        if (!integrated)
            return integrated;

        const auto tests = std::span(plan_.mesh.triangles).subspan(first, count);
        for (std::size_t index = 0; index < count; ++index)
            for (std::size_t source = 0; source < sources_.columns(); ++source)
                for (std::size_t a = 0; a < 3; ++a)
                    system_.right_sides(tests[index][a], source) += as_c64(rows_[index].right_sides[source][a]);
        // A by columns and R q by rows, side by side.
        const std::size_t column_tasks = ceiling(unknowns_, columns_per_task);
        return for_each_until_stopped(column_tasks + ceiling(unknowns_, rows_per_task), [&](std::size_t task) {
            if (task < column_tasks)
                add_columns(tests, task * columns_per_task, std::min((task + 1) * columns_per_task, unknowns_));
            else
                add_driven_rows(first, tests, (task - column_tasks) * rows_per_task,
                                std::min((task - column_tasks + 1) * rows_per_task, unknowns_));
        });
    }

    static std::size_t ceiling(std::size_t count, std::size_t step) { return (count + step - 1) / step; }

    /// What the chunk's rows add to A's columns from `first` up to `end`: first from the rows of the corners, row by
    /// row so that each is read in order, then to the columns of the corners from the later triangles. Every entry
    /// receives each kind of terms in the order of the rows.
    void add_columns(std::span<const mesh::Triangle> tests, std::size_t first, std::size_t end) {
        for (std::size_t index = 0; index < tests.size(); ++index) {
            const mesh::Triangle& test = tests[index];
            const std::span<const TestRow::Entry> by_vertex = rows_[index].by_vertex;
            for (std::size_t column = first; column < end; ++column) {
                const std::span<c64> values = system_.matrix.column(column);
                for (const std::size_t vertex : plan_.fold.vertex_images[column]) {
                    const TestRow::Entry& entry = by_vertex[vertex];
                    for (std::size_t a = 0; a < 3; ++a)
                        values[test[a]] += as_c64(entry[a]);
                }
            }
        }
        for (std::size_t index = 0; index < tests.size(); ++index) {
            for (std::size_t a = 0; a < 3; ++a) {
                const std::size_t corner = tests[index][a];
                if (corner < first || corner >= end)
                    continue;
                const std::span<c64> values = system_.matrix.column(corner);
                const std::span<const Complex<double>> by_row = rows_[index].by_row[a];
                for (std::size_t row = 0; row < values.size(); ++row)
                    values[row] += as_c64(by_row[row]);
            }
        }
    }

    /// What the chunk's rows, starting with test triangle `first_test`, add to the later triangles' rows of R q from
    /// `first` up to `end`.
    void add_driven_rows(std::size_t first_test, std::span<const mesh::Triangle> tests, std::size_t first,
                         std::size_t end) {
        for (std::size_t index = 0; index < tests.size(); ++index) {
            for (std::size_t source = 0; source < sources_.columns(); ++source) {
                const c64 value = sources_(first_test + index, source);
                if (value == 0.0)
                    continue;
                const std::span<c64> driven = system_.right_sides.column(source);
                for (std::size_t row = first; row < end; ++row)
                    driven[row] += as_c64(times(rows_[index].sources_by_row[row], value));
            }
        }
    }

    const SystemPlan& plan_;
    const Matrix<c64>& sources_;
    double k_;
    std::size_t unknowns_;
    BurtonMillerSystem system_;
    /// The rows of the chunk's test triangles, and where they lie.
    std::vector<TestRow> rows_;
    RowStorage storage_;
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
