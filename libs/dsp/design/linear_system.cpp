#include "dsp/design/linear_system.h"

#include <algorithm>
#include <cmath>

namespace korvel::dsp {

std::optional<std::vector<double>> solve_linear_system(MatrixRows a, std::vector<double> b, double min_pivot) {
    const std::size_t n = b.size();
    if (a.size() != n || std::ranges::any_of(a, [n](const auto& row) { return row.size() != n; })) {
        return std::nullopt;
    }
    for (std::size_t column = 0; column < n; ++column) {
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < n; ++row) {
            if (std::abs(a[row][column]) >= std::abs(a[pivot][column])) {
                pivot = row;
            }
        }
        if (std::abs(a[pivot][column]) < min_pivot) {
            return std::nullopt;
        }
        std::swap(a[column], a[pivot]);
        std::swap(b[column], b[pivot]);
        for (std::size_t row = column + 1; row < n; ++row) {
            const double factor = a[row][column] / a[column][column];
            if (factor == 0.0) {
                continue;
            }
            for (std::size_t k = column; k < n; ++k) {
                a[row][k] -= factor * a[column][k];
            }
            b[row] -= factor * b[column];
        }
    }
    for (std::size_t row = n; row-- > 0;) {
        for (std::size_t k = row + 1; k < n; ++k) {
            b[row] -= a[row][k] * b[k];
        }
        b[row] /= a[row][row];
    }
    return b;
}

} // namespace korvel::dsp
