#pragma once

#include <array>
#include <cmath>

namespace korvel::mesh {

/// A point or a direction in space. `Real` may be a SIMD vector, which makes it several at once.
template <class Real>
struct Vector3 {
    Real x{}, y{}, z{};

    bool operator==(const Vector3&) const = default;

    friend Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vector3 operator*(const Vector3& a, const auto& factor) {
        return {a.x * factor, a.y * factor, a.z * factor};
    }
    friend Real dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    friend Vector3 cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
};

/// A point or a direction, in metres.
using Vec3 = Vector3<double>;

inline double length(const Vec3& vector) {
    return std::sqrt(dot(vector, vector));
}

/// The corners of a triangle; seen from the side of its normal they run anticlockwise.
using Corners = std::array<Vec3, 3>;

/// The normal whose length is twice the triangle's area.
inline Vec3 area_vector(const Corners& corners) {
    return cross(corners[1] - corners[0], corners[2] - corners[0]);
}

inline Vec3 centroid(const Corners& corners) {
    return (corners[0] + corners[1] + corners[2]) * (1.0 / 3.0);
}

/// The length of the longest edge.
inline double diameter(const Corners& corners) {
    return std::fmax(length(corners[2] - corners[0]),
                     std::fmax(length(corners[0] - corners[1]), length(corners[1] - corners[2])));
}

} // namespace korvel::mesh
