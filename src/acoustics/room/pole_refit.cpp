#include "acoustics/room/pole_refit.h"

#include "bem/blas.h"

#include <algorithm>
#include <cmath>
#include <optional>

#define lapack_complex_float std::complex<float>
#define lapack_complex_double std::complex<double>
#include <lapacke.h>

namespace korvel::acoustics {
namespace {

constexpr std::size_t most_steps = 20;
constexpr double first_damping = 1e-3;
constexpr double least_gain = 1e-10;

using Matrix = std::vector<double>; // row-major

/// The damped cosine and sine of each pole, two columns a pole, over `length` samples.
Matrix damped_basis(std::span<const std::complex<double>> poles, std::size_t length) {
    const std::size_t columns = 2 * poles.size();
    Matrix basis(length * columns);
    for (std::size_t k = 0; k < poles.size(); ++k) {
        std::complex<double> power = 1.0;
        for (std::size_t t = 0; t < length; ++t) {
            basis[t * columns + 2 * k] = power.real();
            basis[t * columns + 2 * k + 1] = power.imag();
            power *= poles[k];
        }
    }
    return basis;
}

/// The least squares of the signals on the basis: the coefficients (a row a basis column, a column a signal) and the
/// sum of squares left. The right-hand sides are [signals | extra], of which only the signals count in what is left.
struct Projection {
    Matrix solution; ///< columns x (signals + extra)
    double left = 0.0;
};

std::optional<Projection> project(Matrix basis, std::size_t columns, Matrix right, std::size_t length,
                                  std::size_t sides, std::size_t signals) {
    // On the calling thread alone, as the fit of the modes: the library's threads would make the sums depend on how
    // many there are.
    bem::blas::run_on_calling_threads();
    if (LAPACKE_dgels(LAPACK_ROW_MAJOR, 'N', static_cast<lapack_int>(length), static_cast<lapack_int>(columns),
                      static_cast<lapack_int>(sides), basis.data(), static_cast<lapack_int>(columns), right.data(),
                      static_cast<lapack_int>(sides)) != 0)
        return std::nullopt;
    Projection out;
    for (std::size_t t = columns; t < length; ++t)
        for (std::size_t j = 0; j < signals; ++j)
            out.left += right[t * sides + j] * right[t * sides + j];
    right.resize(columns * sides);
    out.solution = std::move(right);
    return out;
}

std::size_t common_length(std::span<const dsp::Signal> signals) {
    std::size_t length = signals.empty() ? 0 : signals.front().size();
    for (const dsp::Signal& x : signals)
        length = std::min(length, x.size());
    return length;
}

Matrix signal_columns(std::span<const dsp::Signal> signals, std::size_t length) {
    Matrix out(length * signals.size());
    for (std::size_t t = 0; t < length; ++t)
        for (std::size_t j = 0; j < signals.size(); ++j)
            out[t * signals.size() + j] = signals[j][t];
    return out;
}

double energy_of(std::span<const dsp::Signal> signals, std::size_t length) {
    double energy = 0.0;
    for (const dsp::Signal& x : signals)
        for (std::size_t t = 0; t < length; ++t)
            energy += x[t] * x[t];
    return energy;
}

/// One Levenberg-Marquardt step of the free poles' log-radius and angle, from the Jacobian of the fitted model
/// projected off the basis (Kaufman's form of variable projection). None when the normal equations cannot be solved.
std::optional<std::vector<std::complex<double>>> step(std::span<const std::complex<double>> poles,
                                                      std::span<const std::size_t> moved,
                                                      std::span<const dsp::Signal> signals, std::size_t length,
                                                      double damping) {
    const std::size_t columns = 2 * poles.size();
    const std::size_t c = signals.size();
    const Matrix basis = damped_basis(poles, length);
    const std::optional<Projection> fit = project(basis, columns, signal_columns(signals, length), length, c, c);
    if (!fit)
        return std::nullopt;
    // d/d(log r) of z^t is t z^t, d/d(angle) is i t z^t: on each signal, the derivative of its fitted model.
    const std::size_t unknowns = 2 * moved.size();
    const std::size_t sides = c + c * unknowns;
    Matrix right(length * sides);
    for (std::size_t t = 0; t < length; ++t) {
        const double time = static_cast<double>(t);
        for (std::size_t j = 0; j < c; ++j) {
            double model = 0.0;
            for (std::size_t n = 0; n < columns; ++n)
                model += basis[t * columns + n] * fit->solution[n * c + j];
            right[t * sides + j] = signals[j][t] - model;
            for (std::size_t m = 0; m < moved.size(); ++m) {
                const std::size_t k = moved[m];
                const double cosine = basis[t * columns + 2 * k], sine = basis[t * columns + 2 * k + 1];
                const double a = fit->solution[2 * k * c + j], b = fit->solution[(2 * k + 1) * c + j];
                right[t * sides + c + j * unknowns + 2 * m] = time * (a * cosine + b * sine);
                right[t * sides + c + j * unknowns + 2 * m + 1] = time * (b * cosine - a * sine);
            }
        }
    }
    // The residuals and the derivatives, each with its part in the span of the basis taken out.
    Matrix projected = right;
    const std::optional<Projection> parts = project(basis, columns, right, length, sides, c);
    if (!parts)
        return std::nullopt;
    for (std::size_t t = 0; t < length; ++t)
        for (std::size_t s = 0; s < sides; ++s) {
            double part = 0.0;
            for (std::size_t n = 0; n < columns; ++n)
                part += basis[t * columns + n] * parts->solution[n * sides + s];
            projected[t * sides + s] -= part;
        }
    Matrix normal(unknowns * unknowns);
    std::vector<double> gradient(unknowns);
    for (std::size_t t = 0; t < length; ++t)
        for (std::size_t j = 0; j < c; ++j) {
            const double* row = &projected[t * sides + c + j * unknowns];
            const double residual = projected[t * sides + j];
            for (std::size_t u = 0; u < unknowns; ++u) {
                gradient[u] += row[u] * residual;
                for (std::size_t v = 0; v < unknowns; ++v)
                    normal[u * unknowns + v] += row[u] * row[v];
            }
        }
    for (std::size_t u = 0; u < unknowns; ++u)
        normal[u * unknowns + u] *= 1.0 + damping;
    if (LAPACKE_dposv(LAPACK_ROW_MAJOR, 'U', static_cast<lapack_int>(unknowns), 1, normal.data(),
                      static_cast<lapack_int>(unknowns), gradient.data(), 1) != 0)
        return std::nullopt;
    std::vector<std::complex<double>> out(poles.begin(), poles.end());
    for (std::size_t m = 0; m < moved.size(); ++m) {
        std::complex<double>& pole = out[moved[m]];
        pole = std::polar(std::abs(pole) * std::exp(gradient[2 * m]), std::arg(pole) + gradient[2 * m + 1]);
    }
    return out;
}

} // namespace

double left_energy(std::span<const std::complex<double>> poles, std::span<const dsp::Signal> signals) {
    const std::size_t length = common_length(signals);
    if (poles.empty() || length <= 2 * poles.size())
        return energy_of(signals, length);
    const std::size_t columns = 2 * poles.size();
    const std::optional<Projection> fit = project(damped_basis(poles, length), columns, signal_columns(signals, length),
                                                  length, signals.size(), signals.size());
    return fit ? fit->left : energy_of(signals, length);
}

std::vector<std::complex<double>> refit_poles(std::span<const std::complex<double>> poles,
                                              std::span<const std::size_t> moved,
                                              std::span<const dsp::Signal> signals) {
    std::vector<std::complex<double>> current(poles.begin(), poles.end());
    const std::size_t length = common_length(signals);
    if (moved.empty() || length <= 2 * poles.size())
        return current;
    double left = left_energy(current, signals);
    double damping = first_damping;
    for (std::size_t n = 0; n < most_steps; ++n) {
        const auto next = step(current, moved, signals, length, damping);
        const bool inside = next && std::ranges::all_of(*next, [](std::complex<double> z) {
                                return std::abs(z) < 1.0 && z.imag() > 0;
                            });
        const double next_left = inside ? left_energy(*next, signals) : left;
        if (inside && next_left < left) {
            const bool settled = left - next_left <= least_gain * left;
            current = *next;
            left = next_left;
            damping = std::max(damping / 10.0, 1e-9);
            if (settled)
                break;
        } else if ((damping *= 10.0) > 1e6) {
            break;
        }
    }
    return current;
}

} // namespace korvel::acoustics
