#include "bem/cpu/assembly.h"

#include "base/scope_exit.h"
#include "bem/cpu/test_row.h"
#include "bem/solver_pool.h"

#include <numeric>

namespace korvel::bem {
namespace {

/// What the rows of the two chunks in flight take at most.
constexpr std::size_t most_row_bytes = std::size_t{1} << 28;
/// Enough to keep the cores busy while the chunk before is added; larger chunks only take more memory.
constexpr std::size_t most_chunk_rows = 256;
/// Runs of A's columns of about equal work, for the rows of one chunk.
constexpr std::size_t column_runs = 128;
constexpr std::size_t rows_per_task = 64;

c64 as_c64(const Complex<double>& value) {
    return {value.re, value.im};
}

std::size_t ceiling(std::size_t count, std::size_t step) {
    return (count + step - 1) / step;
}

/// A run of test triangles, and their rows.
struct Chunk {
    std::size_t first = 0;
    std::span<TestRow> rows;
};

/// Works through the test triangles a chunk at a time, in two slots of rows: while the rows of one chunk are integrated
/// side by side in one slot, those of the chunk before, in the other, are added to the columns of A and the rows of
/// R q side by side. So no two tasks write one entry, and each entry is summed in the order of the triangles.
class Assembler {
public:
    Assembler(const SystemPlan& plan, const Matrix<c64>& sources, double k)
        : plan_(plan), sources_(sources), k_(k),
          unknowns_(plan.fold.part_vertex_count()), system_{{unknowns_, unknowns_}, {unknowns_, sources.columns()}},
          last_use_(plan.mesh.vertices.size(), 0) {
        for (std::size_t triangle = 0; triangle < plan.mesh.triangles.size(); ++triangle)
            for (const std::size_t vertex : plan.mesh.triangles[triangle])
                last_use_[vertex] = triangle;
    }

    Result<BurtonMillerSystem> run() && {
        const double alpha = coupling_at(plan_.coupling, k_);
        const std::size_t test_count = sources_.rows();
        // As `lay_out_rows` lays a row out: an entry for each vertex and source, four values for each unknown.
        const std::size_t row_bytes = (plan_.mesh.vertices.size() + sources_.columns()) * sizeof(TestRow::Entry) +
                                      4 * unknowns_ * sizeof(Complex<double>);
        const std::size_t chunk = std::clamp<std::size_t>(most_row_bytes / (2 * row_bytes + 1), 1, most_chunk_rows);
        const ScopeExit keep_rows([&] { give_back_rows(); });
        lay_out_rows(std::min(chunk, test_count), test_count > chunk ? 2 : 1);

        std::optional<Chunk> integrated;
        for (std::size_t first = 0; first < test_count || integrated; first += chunk) {
            std::optional<Chunk> next;
            if (first < test_count)
                next = Chunk{first, slot(first / chunk % 2).first(std::min(chunk, test_count - first))};
            if (const Status stepped = step(integrated, next); !stepped)
                return fail(stepped.error());
            integrated = next;
        }

        rows_cleared_ = true;
        add_matrix_jump(plan_.mesh, test_count, system_.matrix);
        add_source_jump(plan_.mesh, alpha, sources_, system_.right_sides);
        return std::move(system_);
    }

private:
    /// `slots` lists of rows for chunks of `count` test triangles, side by side in the plan's storage, or in new
    /// storage while another system of the plan has that.
    void lay_out_rows(std::size_t count, std::size_t slots) {
        const std::size_t vertices = plan_.mesh.vertices.size();
        const std::size_t entries = vertices + sources_.columns(), values = 4 * unknowns_;
        {
            const std::lock_guard lock(plan_.row_storage->mutex);
            storage_.entries.swap(plan_.row_storage->entries);
            storage_.values.swap(plan_.row_storage->values);
        }
        // The plan keeps only storage of zeros, and growing adds zeros.
        storage_.entries.resize(std::max(storage_.entries.size(), slots * count * entries));
        storage_.values.resize(std::max(storage_.values.size(), slots * count * values));
        rows_.resize(slots * count);
        slot_rows_ = count;
        for (std::size_t index = 0; index < rows_.size(); ++index) {
            const std::span<TestRow::Entry> row = std::span(storage_.entries).subspan(index * entries, entries);
            const std::span<Complex<double>> row_values = std::span(storage_.values).subspan(index * values, values);
            rows_[index] = {row.first(vertices),
                            row.last(sources_.columns()),
                            {row_values.subspan(unknowns_, unknowns_), row_values.subspan(2 * unknowns_, unknowns_),
                             row_values.subspan(3 * unknowns_, unknowns_)},
                            row_values.first(unknowns_)};
        }
    }

    std::span<TestRow> slot(std::size_t index) { return std::span(rows_).subspan(index * slot_rows_, slot_rows_); }

    /// Keeps the rows' storage for the plan's next system, once every row has been added and so cleared: a system
    /// left unfinished leaves values in it, and its storage is dropped.
    void give_back_rows() {
        if (!rows_cleared_)
            return;
        const std::lock_guard lock(plan_.row_storage->mutex);
        if (storage_.entries.size() >= plan_.row_storage->entries.size()) {
            storage_.entries.swap(plan_.row_storage->entries);
            storage_.values.swap(plan_.row_storage->values);
        }
    }

    /// Adds the rows of `integrated` to the system while those of `next` are integrated, all in one parallel loop: they
    /// lie in different slots, and only the adding writes the system, so neither waits for the other.
    Status step(const std::optional<Chunk>& integrated, const std::optional<Chunk>& next) {
        std::vector<std::size_t> column_bounds = {0};
        std::size_t row_tasks = 0;
        if (integrated) {
            add_right_sides(*integrated);
            column_bounds = balanced_column_bounds(*integrated);
            row_tasks = ceiling(unknowns_, rows_per_task);
        }
        const std::size_t integrating = next ? next->rows.size() : 0, column_tasks = column_bounds.size() - 1;
        return for_each_until_stopped(integrating + column_tasks + row_tasks, [&](std::size_t task) {
            if (task < integrating) {
                integrate_test_row(plan_, k_, sources_, next->first + task, next->rows[task]);
            } else if (task -= integrating; task < column_tasks) {
                add_columns(*integrated, column_bounds[task], column_bounds[task + 1]);
            } else {
                task -= column_tasks;
                add_driven_rows(*integrated, task * rows_per_task, std::min((task + 1) * rows_per_task, unknowns_));
            }
        });
    }

    std::span<const mesh::Triangle> tests_of(const Chunk& chunk) const {
        return std::span(plan_.mesh.triangles).subspan(chunk.first, chunk.rows.size());
    }

    void add_right_sides(const Chunk& chunk) {
        const auto tests = tests_of(chunk);
        for (std::size_t index = 0; index < tests.size(); ++index) {
            for (std::size_t source = 0; source < sources_.columns(); ++source) {
                TestRow::Entry& entry = chunk.rows[index].right_sides[source];
                for (std::size_t a = 0; a < 3; ++a)
                    system_.right_sides(tests[index][a], source) += as_c64(entry[a]);
                entry = {};
            }
        }
    }

    /// Where runs of A's columns of about equal work for the rows of `chunk` begin and end. A column takes an entry of
    /// each row for each of its vertices, and a whole column of values for each corner of the chunk's triangles that
    /// is its unknown: the few columns of the chunk's own corners are the dearest by far.
    std::vector<std::size_t> balanced_column_bounds(const Chunk& chunk) const {
        std::vector<std::size_t> work(unknowns_);
        for (std::size_t column = 0; column < unknowns_; ++column)
            work[column] = 3 * chunk.rows.size() * plan_.fold.vertex_images[column].size();
        for (const mesh::Triangle& test : tests_of(chunk))
            for (const std::size_t corner : test)
                work[corner] += unknowns_;
        const std::size_t run_work =
            std::max<std::size_t>(1, std::reduce(work.begin(), work.end(), std::size_t{0}) / column_runs);
        std::vector<std::size_t> bounds = {0};
        for (std::size_t column = 0, pending = 0; column < unknowns_; ++column)
            if ((pending += work[column]) >= run_work || column + 1 == unknowns_) {
                bounds.push_back(column + 1);
                pending = 0;
            }
        return bounds;
    }

    /// What the rows of `chunk` add to A's columns from `first` up to `end`: first from the rows of the corners, row by
    /// row so that each is read in order, then to the columns of the corners from the later triangles. Every entry
    /// receives each kind of terms in the order of the rows.
    /// A row's entries of the vertices that no trial triangle of it has are still zero, and so are left out: adding a
    /// zero to an entry of A, which is never minus zero, would not change it. Each value is cleared once added, so
    /// that the rows hold zeros again for the chunk after next; every column run clears its own.
    void add_columns(const Chunk& chunk, std::size_t first, std::size_t end) {
        const auto tests = tests_of(chunk);
        for (std::size_t index = 0; index < tests.size(); ++index) {
            const mesh::Triangle& test = tests[index];
            const std::span<TestRow::Entry> by_vertex = chunk.rows[index].by_vertex;
            const std::size_t first_trial = first_trial_of(chunk.first + index);
            for (std::size_t column = first; column < end; ++column) {
                const std::span<c64> values = system_.matrix.column(column);
                for (const std::size_t vertex : plan_.fold.vertex_images[column]) {
                    if (last_use_[vertex] < first_trial)
                        continue;
                    TestRow::Entry& entry = by_vertex[vertex];
                    for (std::size_t a = 0; a < 3; ++a)
                        values[test[a]] += as_c64(entry[a]);
                    entry = {};
                }
            }
        }
        for (std::size_t index = 0; index < tests.size(); ++index) {
            for (std::size_t a = 0; a < 3; ++a) {
                const std::size_t corner = tests[index][a];
                if (corner < first || corner >= end)
                    continue;
                const std::span<c64> values = system_.matrix.column(corner);
                const std::span<Complex<double>> by_row = chunk.rows[index].by_row[a];
                for (std::size_t row = 0; row < values.size(); ++row) {
                    values[row] += as_c64(by_row[row]);
                    by_row[row] = {};
                }
            }
        }
    }

    /// The first trial triangle whose terms the row of the test triangle `x` takes: the row has the later triangles
    /// whole, and those that touch it or lie so close that their pair is split, before it too.
    std::size_t first_trial_of(std::size_t x) const {
        std::size_t first = x;
        for (const std::span<const std::size_t> near : {plan_.touching[x], plan_.split[x]})
            if (!near.empty())
                first = std::min(first, near.front());
        return first;
    }

    /// What the rows of `chunk` add to the later triangles' rows of R q from `first` up to `end`, which it then clears.
    void add_driven_rows(const Chunk& chunk, std::size_t first, std::size_t end) {
        for (std::size_t index = 0; index < chunk.rows.size(); ++index) {
            const std::span<Complex<double>> by_row = chunk.rows[index].sources_by_row.subspan(first, end - first);
            for (std::size_t source = 0; source < sources_.columns(); ++source) {
                const c64 value = sources_(chunk.first + index, source);
                if (value == 0.0)
                    continue;
                const std::span<c64> driven = system_.right_sides.column(source).subspan(first, end - first);
                for (std::size_t row = 0; row < by_row.size(); ++row)
                    driven[row] += as_c64(times(by_row[row], value));
            }
            std::ranges::fill(by_row, Complex<double>{});
        }
    }

    const SystemPlan& plan_;
    const Matrix<c64>& sources_;
    double k_;
    std::size_t unknowns_;
    BurtonMillerSystem system_;
    /// The rows of the two slots, one after the other, and where they lie.
    std::vector<TestRow> rows_;
    std::size_t slot_rows_ = 0;
    RowStorage storage_;
    /// Whether every row has been added, and so holds zeros again.
    bool rows_cleared_ = false;
    /// The last triangle of the mesh that has each vertex.
    std::vector<std::size_t> last_use_;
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
