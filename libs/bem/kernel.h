#pragma once

#include "bem/lanes.h"

#include <array>
#include <numbers>

namespace korvel::bem {

/// A complex number whose parts may be SIMD vectors.
template <class Real>
struct Complex {
    Real re, im;

    Complex& operator+=(const Complex& other) { return *this = *this + other; }
    friend Complex operator+(const Complex& a, const Complex& b) { return {a.re + b.re, a.im + b.im}; }
    friend Complex operator-(const Complex& a, const Complex& b) { return {a.re - b.re, a.im - b.im}; }
    friend Complex operator*(const Complex& a, const auto& real) { return {a.re * real, a.im * real}; }

    /// The product with another complex number.
    Complex times(const Complex& other) const { return {re * other.re - im * other.im, re * other.im + im * other.re}; }
    /// The product with j times `real`.
    Complex times_j(const auto& real) const { return {-im * real, re * real}; }
    /// One lane of it.
    Complex<double> operator[](std::size_t lane) const { return {re[lane], im[lane]}; }
};

/// The value at `x` of the polynomial with these coefficients, lowest first.
template <class Real>
Real horner(const Real& x, double lowest, auto... higher) {
    if constexpr (sizeof...(higher) == 1)
        return lowest + x * (higher, ...);
    else
        return lowest + x * horner(x, higher...);
}

/// The cosine and sine of each lane as its real and imaginary part: Cody and Waite's reduction by pi/2, then the
/// polynomials of fdlibm.
template <class Lanes>
Complex<Lanes> sin_cos(const Lanes& angle) {
    // Adding this rounds to a whole number, which is left in the lowest bits.
    constexpr double rounder = 0x1.8p52;
    const Lanes rounded = angle * (2.0 * std::numbers::inv_pi) + rounder;
    const Lanes turns = rounded - rounder;
    const Lanes z =
        ((angle - turns * 1.5707963267341256) - turns * 6.077100506303966e-11) - turns * 2.0222662487111665e-21;

    const Lanes z2 = z * z;
    const Lanes sine = z + z * z2 *
                               horner(z2, -0.16666666666666632, 0.00833333333332249, -0.0001984126982985795,
                                      2.7557313707070068e-6, -2.5050760253406863e-8, 1.58969099521155e-10);
    const Lanes tail = z2 * z2 *
                       horner(z2, 0.0416666666666666, -0.001388888888887411, 2.480158728947673e-5,
                              -2.7557314351390663e-7, 2.087572321298175e-9, -1.1359647557788195e-11);
    const Lanes head = 1.0 - z2 * 0.5;
    const Lanes cosine = head + (((1.0 - head) - z2 * 0.5) + tail);

    // Odd quadrants swap the two; the second bit of the quadrant, moved to the top, is a sign.
    using Bits = decltype(angle < angle);
    const auto quadrant = Bits(rounded);
    const Bits swap = -(quadrant & 1) & (Bits(sine) ^ Bits(cosine));
    return {Lanes(Bits(cosine) ^ swap ^ (((quadrant + 1) & 2) << 62)),
            Lanes(Bits(sine) ^ swap ^ ((quadrant & 2) << 62))};
}

inline constexpr double inverse_four_pi = std::numbers::inv_pi / 4.0;

/// The free-space Green's function between a test point x and a trial point y.
template <class Real>
struct Green {
    /// G = exp(-jkr) / (4 pi r).
    Complex<Real> value;
    /// (1 + jkr) G / r^2: times x - y it is the gradient of G in y, and minus that in x.
    Complex<Real> slope;
};

/// The Green's function at the wavenumber `k` for each difference x - y.
template <class Lanes>
Green<Lanes> green(const Vector3<Lanes>& difference, double k) {
    const Lanes r = sqrt_lanes(dot(difference, difference));
    const Lanes inverse_r = 1.0 / r;
    // Member by member: built as one aggregate, the two values went through the stack in halves, in the hot loop.
    Green<Lanes> kernel;
    kernel.value = sin_cos(r * -k) * (inverse_r * inverse_four_pi);
    kernel.slope = (kernel.value + kernel.value.times_j(r * k)) * (inverse_r * inverse_r);
    return kernel;
}

/// `green` for each of a batch of differences, a stage at a time over the whole batch: the values are independent, and
/// so each stage can work on several at once, where one value's long chain of dependent steps would leave the
/// processor waiting. Each value is the same as `green` gives.
template <class Lanes, std::size_t Size>
std::array<Green<Lanes>, Size> green_batch(const std::array<Vector3<Lanes>, Size>& differences, double k) {
    std::array<Lanes, Size> r, inverse_r;
    for (std::size_t n = 0; n < Size; ++n)
        r[n] = sqrt_lanes(dot(differences[n], differences[n]));
    for (std::size_t n = 0; n < Size; ++n)
        inverse_r[n] = 1.0 / r[n];
    std::array<Green<Lanes>, Size> kernels;
    for (std::size_t n = 0; n < Size; ++n)
        kernels[n].value = sin_cos(r[n] * -k);
    for (std::size_t n = 0; n < Size; ++n) {
        Green<Lanes>& kernel = kernels[n];
        kernel.value = kernel.value * (inverse_r[n] * inverse_four_pi);
        kernel.slope = (kernel.value + kernel.value.times_j(r[n] * k)) * (inverse_r[n] * inverse_r[n]);
    }
    return kernels;
}

} // namespace korvel::bem
