#include "bem/cpu/assembly.h"

#include "base/scope_exit.h"
#include "bem/cpu/test_row.h"
#include "bem/solver_pool.h"

#include "base/parallel.h"
#include "base/stop_token.h"

#include <condition_variable>
#include <mutex>
#include <numeric>
#include <optional>

namespace korvel::bem {
namespace {

/// Chunks whose rows are in flight at once: one being added to the system while the next ones are integrated.
constexpr std::size_t slot_count = 3;
/// What their rows take together: about what a processor's shared cache holds, so that a row is still there when it
/// is added. Larger chunks give the threads no more to do, and their rows go to memory and back: on a sphere of 2,420
/// triangles, two slots of 256 rows read two and a half times as much from memory as these.
constexpr std::size_t rows_in_flight_bytes = std::size_t{24} << 20;
constexpr std::size_t most_chunk_rows = 256;
/// The rows of a chunk for each run of A's columns of about equal work that they are added in.
constexpr std::size_t rows_per_column_run = 2;
/// About how many products of a chunk's rows with their sources each run of R q's rows takes (64 rows of a chunk of
/// 256), so that a small chunk is not added in runs that take longer to hand out than to do.
constexpr std::size_t products_per_row_run = 64 * 256;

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

/// Works through the test triangles a chunk at a time, in a few slots of rows: while the rows of one chunk are added
/// to the columns of A and the rows of R q, those of the chunks after it are integrated, each in a slot of its own.
/// Each task runs as soon as its inputs are ready, so no thread waits for the others at the end of a chunk. A chunk's
/// rows are added once the chunk before is added, so each entry is summed in the order of the triangles, and within a
/// chunk no two tasks write one entry: the system does not depend on the number of threads.
class Assembler {
public:
    Assembler(const SystemPlan& plan, const Matrix<c64>& sources, double k)
        : plan_(plan), sources_(sources), k_(k),
          unknowns_(plan.fold.part_vertex_count()), system_{{unknowns_, unknowns_}, {unknowns_, sources.columns()}},
          last_use_(plan.mesh.vertices.size(), 0), stop_(current_stop_token().value_or(StopToken())) {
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
        chunk_rows_ = std::clamp<std::size_t>(rows_in_flight_bytes / (slot_count * row_bytes), 1, most_chunk_rows);
        chunk_count_ = ceiling(test_count, chunk_rows_);
        rows_per_run_ = ceiling(products_per_row_run, chunk_rows_);
        rows_integrated_.assign(chunk_count_, 0);
        const ScopeExit keep_rows([&] { give_back_rows(); });
        lay_out_rows(std::min(chunk_rows_, test_count), std::clamp<std::size_t>(chunk_count_, 1, slot_count));

        // A task for each test row, and for each chunk its head, its runs of columns and its runs of rows.
        std::size_t tasks = test_count;
        for (std::size_t chunk = 0; chunk < chunk_count_; ++chunk) {
            column_bounds_.push_back(balanced_column_bounds(chunk_at(chunk)));
            tasks += column_bounds_.back().size() + row_tasks();
        }
        if (const Status stepped = for_each_until_stopped(tasks, [&](std::size_t) { run_one_task(); }); !stepped)
            return fail(stepped.error());

        rows_cleared_ = true;
        add_matrix_jump(plan_.mesh, test_count, system_.matrix);
        add_source_jump(plan_.mesh, alpha, sources_, system_.right_sides);
        return std::move(system_);
    }

private:
    /// One piece of work: a test row to integrate, or for the chunk being added, its head (what its rows add to R q
    /// at their own corners) or one of its runs of columns or of rows.
    struct Task {
        enum class Kind { Integrate, Head, Add } kind;
        std::size_t chunk, index = 0;
    };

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

    /// Runs one ready task: first those of the chunk being added, which frees its slot, then the next test row, once
    /// the chunk that had its slot is added. A thread that finds none waits for a task to end; there is always one
    /// under way then, as the rows are taken in order. So no task is bound to a thread, and a thread the pool does not
    /// lend still leaves the work whole. Called once for each task, so that the pool's threads come and go between
    /// them.
    void run_one_task() {
        std::unique_lock lock(mutex_);
        while (added_ < chunk_count_ && !failed_) {
            if (stop_.is_raised()) {
                // The tasks skipped from now on would never end a wait.
                ready_.notify_all();
                return;
            }
            if (const std::optional<Task> task = take_ready_task()) {
                run_unlocked(lock, ready_, failed_, [&] { do_task(*task); });
                end_task(*task);
                return;
            }
            ready_.wait(lock);
        }
    }

    std::optional<Task> take_ready_task() {
        if (!head_taken_ && rows_integrated_[added_] == chunk_at(added_).rows.size()) {
            head_taken_ = true;
            return Task{Task::Kind::Head, added_};
        }
        if (head_done_ && tasks_taken_ < add_tasks())
            return Task{Task::Kind::Add, added_, tasks_taken_++};
        if (next_row_ < sources_.rows() && next_row_ / chunk_rows_ < added_ + slot_count)
            return Task{Task::Kind::Integrate, next_row_ / chunk_rows_, next_row_++};
        return std::nullopt;
    }

    void do_task(const Task& task) {
        switch (task.kind) {
        case Task::Kind::Integrate:
            integrate_test_row(plan_, k_, sources_, task.index, chunk_at(task.chunk).rows[task.index % chunk_rows_]);
            break;
        case Task::Kind::Head: add_right_sides(chunk_at(task.chunk)); break;
        case Task::Kind::Add:
            if (const std::vector<std::size_t>& bounds = column_bounds_[task.chunk]; task.index + 1 < bounds.size()) {
                add_columns(chunk_at(task.chunk), bounds[task.index], bounds[task.index + 1]);
            } else {
                const std::size_t first = (task.index + 1 - bounds.size()) * rows_per_run_;
                add_driven_rows(chunk_at(task.chunk), first, std::min(first + rows_per_run_, unknowns_));
            }
            break;
        }
    }

    /// A thread waits only while no task is ready, which changes when a chunk's rows are all integrated, its head has
    /// ended, or it is added, and once the work is stopped.
    void end_task(const Task& task) {
        bool readier = stop_.is_raised();
        switch (task.kind) {
        case Task::Kind::Integrate:
            readier |= ++rows_integrated_[task.chunk] == chunk_at(task.chunk).rows.size() && task.chunk == added_;
            break;
        case Task::Kind::Head: head_done_ = readier = true; break;
        case Task::Kind::Add: ++tasks_done_; break;
        }
        if (task.kind != Task::Kind::Integrate && tasks_done_ == add_tasks()) {
            ++added_;
            head_taken_ = head_done_ = false;
            tasks_taken_ = tasks_done_ = 0;
            readier = true;
        }
        if (readier)
            ready_.notify_all();
    }

    Chunk chunk_at(std::size_t index) {
        const std::size_t first = index * chunk_rows_;
        return {first, slot(index % slot_count).first(std::min(chunk_rows_, sources_.rows() - first))};
    }

    std::size_t row_tasks() const { return ceiling(unknowns_, rows_per_run_); }
    /// The runs of columns and of rows in which the chunk being added is added, once its head has ended.
    std::size_t add_tasks() const { return head_done_ ? column_bounds_[added_].size() - 1 + row_tasks() : 0; }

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
        const std::size_t runs = ceiling(chunk.rows.size(), rows_per_column_run);
        const std::size_t run_work =
            std::max<std::size_t>(1, std::reduce(work.begin(), work.end(), std::size_t{0}) / runs);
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
                for_each_later_row(chunk.first + index, 0, unknowns_, [&](std::size_t row) {
                    values[row] += as_c64(by_row[row]);
                    by_row[row] = {};
                });
            }
        }
    }

    /// Calls `add(row)` for the rows from `first` up to `end` that the pairs of the test triangle `x` with later test
    /// triangles reach, in order: the others of its lists by row hold zeros, which would add nothing and need no
    /// clearing. On a mesh numbered in patches they are nearly half the rows, and a third of their cache lines.
    template <class Add>
    void for_each_later_row(std::size_t x, std::size_t first, std::size_t end, Add&& add) const {
        const std::span<const std::size_t> runs = plan_.later_rows[x];
        for (std::size_t run = 0; run < runs.size(); run += 2)
            for (std::size_t row = std::max(runs[run], first), last = std::min(runs[run + 1], end); row < last; ++row)
                add(row);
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
            const std::size_t x = chunk.first + index;
            const std::span<Complex<double>> by_row = chunk.rows[index].sources_by_row;
            for (std::size_t source = 0; source < sources_.columns(); ++source) {
                const c64 value = sources_(x, source);
                if (value == 0.0)
                    continue;
                const std::span<c64> driven = system_.right_sides.column(source);
                for_each_later_row(x, first, end,
                                   [&](std::size_t row) { driven[row] += as_c64(times(by_row[row], value)); });
            }
            for_each_later_row(x, first, end, [&](std::size_t row) { by_row[row] = {}; });
        }
    }

    const SystemPlan& plan_;
    const Matrix<c64>& sources_;
    double k_;
    std::size_t unknowns_;
    BurtonMillerSystem system_;
    /// The rows of the slots, one after the other, and where they lie.
    std::vector<TestRow> rows_;
    std::size_t slot_rows_ = 0;
    RowStorage storage_;
    /// Whether every row has been added, and so holds zeros again.
    bool rows_cleared_ = false;
    /// The last triangle of the mesh that has each vertex.
    std::vector<std::size_t> last_use_;
    const StopToken stop_;
    std::size_t chunk_rows_ = 0, chunk_count_ = 0, rows_per_run_ = 0;

    std::mutex mutex_;
    std::condition_variable ready_;
    /// The next test row to integrate, and the rows of each chunk integrated so far.
    std::size_t next_row_ = 0;
    std::vector<std::size_t> rows_integrated_;
    /// Where each chunk's runs of columns begin and end.
    std::vector<std::vector<std::size_t>> column_bounds_;
    /// Chunks added so far, and how far the one being added has come.
    std::size_t added_ = 0;
    bool head_taken_ = false, head_done_ = false;
    std::size_t tasks_taken_ = 0, tasks_done_ = 0;
    bool failed_ = false;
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
