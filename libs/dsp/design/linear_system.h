#pragma once

#include <optional>
#include <vector>

namespace korvel::dsp {

/// A small dense matrix, row by row.
using MatrixRows = std::vector<std::vector<double>>;

/// Solves A x = b by Gaussian elimination with partial pivoting.
/// Nothing when the shapes disagree or a pivot is smaller than `min_pivot`.
std::optional<std::vector<double>> solve_linear_system(MatrixRows a, std::vector<double> b, double min_pivot = 1e-300);

} // namespace korvel::dsp
