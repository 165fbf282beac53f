#pragma once

#include "mesh/surface/surface.h"
#include "mesh/waveguide/profile.h"
#include "mesh/waveguide/symmetry.h"
#include "mesh/waveguide/wall_entry.h"

namespace korvel::mesh {

/// A horn sunk into a face: the driver at its throat, its mouth in the face's plane.
struct Waveguide {
    std::vector<WallEntry> entries; ///< Openings cut into its wall; only a wall that keeps both planes takes them.
    WaveguideProfile profile;
    bool dome = false;         ///< The throat is closed by a spherical dome, not a flat disc.
    bool dome_outward = false; ///< The dome's apex lies toward the mouth.
    double dome_radius = 0.0;  ///< Of the dome's sphere.
    double transition = 0.0;
    Symmetry symmetry = Symmetry::WholeTurn;
};

/// The edge lengths of one waveguide's mesh.
struct WaveguideSizes {
    double wall = 0.0;     ///< Along and around the wall, and on the throat's closure.
    double aperture = 0.0; ///< On the disc that closes the mouth.
};

/// What surface of a waveguide piece a triangle belongs to, with the position of its entry inside an opening.
struct PieceSurface {
    enum class Kind : std::uint8_t {
        Throat = 0, ///< The driver's surface.
        Wall = 1,
        Mouth = 2, ///< The disc that closes the mouth.
        Cone = 3,
        Surround = 4,
        Entry = 5, ///< Inside an opening of the wall.
    };
    Kind kind = Kind::Wall;
    std::size_t value = 0; ///< The entry's position in the waveguide's list, for `Entry`.

    static const PieceSurface Throat, Wall, Mouth, Cone, Surround;
    static PieceSurface entry(std::size_t position) { return {Kind::Entry, position}; }
    bool operator==(const PieceSurface&) const = default;
};

inline constexpr PieceSurface PieceSurface::Throat{Kind::Throat};
inline constexpr PieceSurface PieceSurface::Wall{Kind::Wall};
inline constexpr PieceSurface PieceSurface::Mouth{Kind::Mouth};
inline constexpr PieceSurface PieceSurface::Cone{Kind::Cone};
inline constexpr PieceSurface PieceSurface::Surround{Kind::Surround};

/// A waveguide meshed in its own frame: x and y across the axis, z along it from the throat to the mouth.
struct WaveguidePiece {
    Surface<PieceSurface> surface;
    double depth = 0.0;
    bool folded = true; ///< Only its sector is present.
    Symmetry symmetry = Symmetry::WholeTurn;
};

/// The depth of the mouth below the throat.
double waveguide_depth(const Waveguide& waveguide);

/// The direction, within the first quadrant, of the sharp corner of a rectangular target of its mouth; none for
/// any other mouth. The rings keep a vertex there.
std::vector<double> corner_nodes(const Waveguide& waveguide);

/// Whether the waveguide can be meshed.
Status check_waveguide_profile(const Waveguide& waveguide);

/// The sector of its symmetry from the throat to the mouth: its throat closed, the mouth by a disc. Needs a
/// waveguide that `check_waveguide_profile` accepts and sizes above 0.
WaveguidePiece mesh_waveguide(const Waveguide& waveguide, const WaveguideSizes& sizes);

/// The first quadrant of a waveguide without entries, from the throat up to station `last_station`, with the
/// throat's closure and its top ring left open.
WaveguidePiece mesh_waveguide_half(const Waveguide& waveguide, const WaveguideSizes& sizes, std::size_t last_station);

} // namespace korvel::mesh
