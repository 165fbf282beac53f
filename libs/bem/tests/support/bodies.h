#pragma once

#include "bem/cpu/assembly.h"
#include "bem/field.h"

namespace korvel::bem {

inline constexpr double sound_speed_m_s = 343.0;
inline constexpr double air_density_kg_m3 = 1.204;

double wavenumber(double freq_hz);

/// A sphere around the origin: an octahedron or an icosahedron whose edges are cut into `divisions` each.
enum class Solid { Octahedron, Icosahedron };
Mesh sphere(double radius_m, Solid solid, std::size_t divisions);

/// A box around the origin whose edges are cut into `divisions` each.
Mesh box(const Vec3& size_m, std::size_t divisions);

/// A closed box around the origin whose faces are cut into squares of about `cell_m` a side, two triangles each.
Mesh cabinet(const Vec3& size_m, double cell_m);

/// A part and its image in the plane y = 0.
struct MirroredBody {
    Mesh mesh;
    FoldedMesh fold;
};

/// The triangles of a mesh that lie above y = 0, and their mirror image.
MirroredBody mirror_upper_half(const Mesh& whole);

/// The one source of a surface that moves outward at 1 m/s.
Matrix<c64> pulsation(std::size_t triangle_count, double k);

/// Sources that differ from triangle to triangle and from each other.
Matrix<c64> uneven_sources(std::size_t triangle_count, std::size_t source_count);

/// The vertex pressures, by the processor in double precision.
Matrix<c64> solve(const SystemPlan& plan, const Matrix<c64>& sources, double k);

/// The norm of the difference over the norm of `expected`.
double relative_error(const Matrix<c64>& actual, const Matrix<c64>& expected);

} // namespace korvel::bem
