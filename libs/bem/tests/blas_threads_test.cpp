#include "base/parallel.h"
#include "bem/lu.h"
#include "bem/tests/support/bodies.h"

#include "tests/support/threads.h"
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>
#include <vector>

extern "C" void openblas_set_num_threads(int count);
extern "C" int openblas_get_num_threads();

namespace korvel::bem {
namespace {

/// Ends the library's own threads, where its build has them.
void end_library_threads() {
    if (const auto end_threads = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_")))
        end_threads();
}

// The library starts threads of its own when it is loaded, and again whenever its count of threads is set after they
// were ended, to one as to more. Whatever was set since, a solve runs on the solver's threads alone and leaves the
// library with none of its own, however many solves call it at once: the library's threads would spin against the
// solver's, each one a core.
TEST(BlasThreads, ASolveLeavesTheLibraryWithNoThreadsOfItsOwnWhateverSetItsCountBefore) {
    build_global_thread_pool();
    // Three panels of the factorisation, and blocks of the substitution.
    constexpr std::size_t n = 260;
    Matrix<c64> matrix = uneven_sources(n, n);
    for (std::size_t row = 0; row < n; ++row)
        matrix(row, row) += 4.0 * static_cast<double>(n);
    const Matrix<c64> right_sides = uneven_sources(n, 7);
    const Matrix<c64> solution = solve_system(matrix, right_sides).value();
    // No count set since the threads were ended, the same count set again, and another one.
    for (const int count_set : {0, 1, 4}) {
        SCOPED_TRACE(testing::Message() << "count set to " << count_set);
        end_library_threads();
        const std::size_t threads = testing_support::thread_names().size();
        if (count_set > 0)
            openblas_set_num_threads(count_set);
        {
            std::vector<std::jthread> solves;
            for (int solve = 0; solve < 4; ++solve)
                solves.emplace_back([&] {
                    for (int again = 0; again < 2; ++again)
                        EXPECT_EQ(solve_system(matrix, right_sides).value(), solution);
                });
        }
        EXPECT_EQ(openblas_get_num_threads(), 1);
        EXPECT_EQ(testing_support::thread_names().size(), threads);
    }
}

} // namespace
} // namespace korvel::bem
