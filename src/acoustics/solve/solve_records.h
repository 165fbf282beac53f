#pragma once

#include "mesh/mesh.h"

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// What a boundary-element solve of an enclosure is given and what it gives back. A solve covers a plain box with
// radiating elements on its faces, in free space or over a rigid floor; each element in turn drives a unit volume flow.

namespace korvel::acoustics {

using mesh::Vec3;
using Complex = std::complex<double>;

inline constexpr double sound_speed_m_s = 343.0;
inline constexpr double air_density_kg_m3 = 1.204;
inline constexpr std::size_t solve_frequency_count = 49;

/// The 49 frequencies of every solve, 20 Hz to 1250 Hz in equal ratios.
const std::array<double, solve_frequency_count>& solve_frequencies();

/// A round radiating surface.
struct SolveDisk {
    double radius_m = 0.0;
};

/// A rectangular radiating surface.
struct SolveRectangle {
    double half_width_m = 0.0;
    double half_height_m = 0.0;
    Vec3 u_axis;
    Vec3 v_axis;
};

/// One radiating element of a solve.
struct SolveElement {
    std::variant<SolveDisk, SolveRectangle> shape;
    std::uint64_t index = 0; ///< Its place in the caller's list of elements, counting those left out.
    Vec3 centre_mm;          ///< On the box, in the enclosure frame.
    Vec3 normal;             ///< Outward, of the face it sits on.
    std::string name;        ///< As the user knows it, for the faults of its layout; not part of what is solved.
};

/// What is solved.
struct EnclosureSolveDescription {
    std::optional<double> floor_mm; ///< The box's bottom above a rigid floor; none in free space.
    std::vector<SolveElement> elements;
    std::array<double, 3> box_mm{}; ///< Width, height, depth.
};

/// The text that names a solve: every length in whole micrometres, every direction in thousandths, so that two
/// descriptions closer than that are the same solve.
std::string enclosure_description_text(const EnclosureSolveDescription& description);

/// The id of a solve: SipHash-1-3 of its text and one byte 0xFF.
std::uint64_t solve_id(const EnclosureSolveDescription& description);

/// How far a solve has come, shared with the thread that runs it.
struct SolveProgress {
    std::atomic<std::uint64_t> done = 0;
    std::atomic<std::uint64_t> total = solve_frequency_count;
};

/// Why an enclosure is not solved by boundary elements, so that the simpler model stands in.
struct NotABox {};
struct Leaning {};
struct NoElement {};
struct SidesAndTop {};
struct Layout {
    std::string text;
};
using EdgeModelReason = std::variant<NotABox, Leaning, NoElement, SidesAndTop, Layout>;

/// The reason as the log writes it: its name, and a layout's text.
std::string reason_log_text(const EdgeModelReason& reason);

/// A solved enclosure: the surface field of each element at each solve frequency. Immutable once built; only the
/// cache of transfers at points grows.
struct EnclosureTransfer {
    struct Plane {
        Vec3 point_m;
        Vec3 normal;
    };
    struct Element {
        std::uint64_t index = 0;
        Vec3 centre_m; ///< In the solve frame.
    };
    struct Frequency {
        /// Per element: the surface pressure at each vertex.
        std::vector<std::vector<Complex>> pressures;
        /// Per element: the prescribed normal derivative of the pressure on each triangle.
        std::vector<std::vector<Complex>> normal_derivatives;
        double freq_hz = 0.0;
    };

    std::optional<Plane> floor;
    std::vector<Vec3> vertices_m;
    std::vector<std::array<std::uint64_t, 3>> triangles;
    std::vector<Element> elements;
    std::vector<Frequency> frequencies;
    Vec3 translation_m;             ///< T of the model-to-solve map P -> M (a, b, z - z0) / 1000 + T.
    std::array<double, 9> matrix{}; ///< M, column by column.
    double z0_mm = 0.0;
    bool quarter_turn = false; ///< (a, b) = (-y, x) instead of (x, y).
    std::uint64_t triangles_solved = 0;
    double solve_time_s = 0.0;
    bool on_gpu = false;

    /// The transfers already evaluated, by element index and point; filled by the transfer evaluation.
    struct TransferCache {
        std::mutex mutex;
        std::map<std::array<std::int64_t, 4>, std::shared_ptr<const std::vector<Complex>>> entries;
        std::shared_ptr<const mesh::Mesh> mesh; ///< The solved surface, made on first use.
    };
    std::shared_ptr<TransferCache> cache = std::make_shared<TransferCache>();

    /// A point of the enclosure frame, in millimetres, in the solve frame, in metres.
    Vec3 to_solve_frame(const Vec3& point_mm) const;
};

using SharedTransfer = std::shared_ptr<const EnclosureTransfer>;

/// Where a solve stands, as every caller is told.
struct EdgeModel {
    EdgeModelReason reason;
};
struct SolveOff {};
struct Solving {
    std::uint64_t done = 0;
    std::uint64_t total = solve_frequency_count;
};
struct Solved {
    SharedTransfer transfer;
};
using EnclosureSolveStatus = std::variant<EdgeModel, SolveOff, Solving, Solved>;

} // namespace korvel::acoustics
