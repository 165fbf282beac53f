#pragma once

#include <cmath>

namespace korvel::mesh {

/// A point or a direction in a plane.
struct Vec2 {
    double x = 0.0, y = 0.0;

    bool operator==(const Vec2&) const = default;

    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2 operator*(Vec2 a, double factor) { return {a.x * factor, a.y * factor}; }
    friend Vec2 operator/(Vec2 a, double divisor) { return {a.x / divisor, a.y / divisor}; }
    friend double dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
    friend double cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
};

inline double length(Vec2 vector) {
    return std::hypot(vector.x, vector.y);
}

inline double distance(Vec2 a, Vec2 b) {
    return length(b - a);
}

inline Vec2 normalised(Vec2 vector) {
    return vector / length(vector);
}

/// The vector turned a quarter turn anticlockwise.
inline Vec2 left_normal(Vec2 vector) {
    return {-vector.y, vector.x};
}

/// The point at this fraction of the way from `a` to `b`.
inline Vec2 between(Vec2 a, Vec2 b, double fraction) {
    return a + (b - a) * fraction;
}

inline Vec2 polar(double radius, double angle) {
    return {radius * std::cos(angle), radius * std::sin(angle)};
}

inline double angle_of(Vec2 vector) {
    return std::atan2(vector.y, vector.x);
}

inline Vec2 rotated(Vec2 vector, double angle) {
    return vector * std::cos(angle) + left_normal(vector) * std::sin(angle);
}

} // namespace korvel::mesh
