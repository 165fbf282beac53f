#include "mesh/waveguide/waveguide.h"

#include "base/contract.h"
#include "base/overloaded.h"
#include "mesh/geometry/angles.h"
#include "mesh/geometry/numbers.h"
#include "mesh/waveguide/entry_validation.h"
#include "mesh/waveguide/entry_wall.h"
#include "mesh/waveguide/ring_fill.h"
#include "mesh/waveguide/stations.h"

namespace korvel::mesh {
namespace {

constexpr std::size_t aperture_samples_per_quarter = 16;

/// The mouth's largest radius over the sector.
double mouth_radius(const Waveguide& waveguide, const Sector& sector, double depth) {
    if (const auto* traced = std::get_if<TwoProfiles>(&waveguide.profile); traced && traced->sections.empty()) {
        const auto [h, v] = half_widths_at(waveguide.profile, depth);
        return max_of(h, v);
    }
    double largest = 0.0;
    for (const double p :
         even_steps(sector.start, sector.start + sector.span(), aperture_samples_per_quarter * sector.quarters))
        largest = max_of(largest, wall_radius(waveguide.profile, depth, p));
    return largest;
}

} // namespace

std::vector<double> corner_nodes(const Waveguide& waveguide) {
    const auto morph_of = [&]() -> const Morph* {
        if (const auto* osse = std::get_if<OsseProfile>(&waveguide.profile); osse && osse->morph)
            return &*osse->morph;
        if (const auto* bezier = std::get_if<BezierProfile>(&waveguide.profile); bezier && bezier->morph)
            return &bezier->morph->morph;
        return nullptr;
    };
    const Morph* morph = morph_of();
    if (!morph || morph->target != MorphTarget::RoundedRectangle || morph->corner_radius != 0.0 ||
        !(morph->width > 0.0) || !(morph->height > 0.0))
        return {};
    return {std::atan2(morph->height, morph->width)};
}

double waveguide_depth(const Waveguide& waveguide) {
    return std::visit(
        Overloaded{
            [](const TwoProfiles& traced) { return traced.horizontal.empty() ? 0.0 : traced.horizontal.back().z; },
            [](const OsseProfile& osse) { return osse.total_length(); },
            [](const BezierProfile& bezier) { return bezier.horizontal.empty() ? 0.0 : bezier.horizontal.back().z; },
            [](const FieldTable& field) { return field.length; },
        },
        waveguide.profile);
}

Status check_waveguide_profile(const Waveguide& waveguide) {
    if (Status profile = check_profile(waveguide.profile); !profile)
        return profile;
    if (!is_zero_or_more(waveguide.transition))
        return fail("a waveguide's transition must be positive or nil");
    if (waveguide.dome) {
        const auto [h, v] = half_widths_at(waveguide.profile, 0.0);
        if (std::abs(h - v) > max_of(h, v) * 1e-9)
            return fail("a dome needs a round throat");
        if (!(h <= waveguide.dome_radius))
            return fail("the dome's radius must reach the throat's");
    }
    if (waveguide.entries.empty())
        return {};
    if (waveguide.symmetry != Symmetry::FirstQuadrant)
        return fail("entries are cut into walls that keep both planes of symmetry, each with its images: these walls "
                    "do not");
    return validate_entries(waveguide.profile, waveguide_depth(waveguide), waveguide.entries);
}

WaveguidePiece mesh_waveguide(const Waveguide& waveguide, const WaveguideSizes& sizes) {
    require(check_waveguide_profile(waveguide).has_value(), "a waveguide that passed its check");
    require(sizes.wall > 0.0 && sizes.aperture > 0.0, "a waveguide's edges above 0");
    const Sector sector = Sector::of(waveguide.symmetry);
    const double depth = waveguide_depth(waveguide);
    WaveguidePiece piece{.depth = depth, .symmetry = waveguide.symmetry};
    Surface<PieceSurface>& surface = piece.surface;

    // A wall with entries is meshed on its chart, and keeps no vertex at the corners of a target.
    const std::vector<double> nodes =
        waveguide.entries.empty() ? node_images(corner_nodes(waveguide), sector) : std::vector<double>();
    std::vector<Ring> rings;
    if (!waveguide.entries.empty()) {
        auto wall = mesh_walls_with_entries(waveguide, sizes, piece);
        require(wall.has_value(), "entries that fit the walls");
        rings = {std::move(wall->throat), std::move(wall->mouth)};
    } else {
        for (const double z : wall_stations(waveguide, sizes.wall)) {
            rings.push_back(wall_ring(surface.vertices, waveguide, sizes, z, nodes));
            if (rings.size() > 1)
                surface.add_triangles(stitch_rings(rings[rings.size() - 2], rings.back()), PieceSurface::Wall);
        }
    }
    close_throat(waveguide, piece, rings.front(), sizes.wall, sector);

    const RingGenerator aperture = [&](double scale) {
        return std::pair{section_curve(waveguide.profile, depth, scale), depth};
    };
    fill_ring(piece, rings.back(), steps_along(mouth_radius(waveguide, sector, depth), sizes.aperture), aperture,
              PieceSurface::Mouth, sizes.aperture, sector, nodes);
    return piece;
}

WaveguidePiece mesh_waveguide_half(const Waveguide& waveguide, const WaveguideSizes& sizes, std::size_t last_station) {
    require(check_waveguide_profile(waveguide).has_value() && waveguide.entries.empty(),
            "a waveguide without entries that passed its check");
    const Sector quarter = Sector::of(Symmetry::FirstQuadrant);
    WaveguidePiece piece{.depth = waveguide_depth(waveguide), .symmetry = Symmetry::FirstQuadrant};
    const std::vector<double> nodes = corner_nodes(waveguide);
    std::vector<double> stations = wall_stations(waveguide, sizes.wall);
    stations.resize(std::min(last_station + 1, stations.size()));
    std::vector<Ring> rings;
    for (const double z : stations) {
        rings.push_back(quarter_wall_ring(piece.surface.vertices, waveguide.profile, z, sizes.wall, nodes));
        if (rings.size() > 1)
            piece.surface.add_triangles(stitch_rings(rings[rings.size() - 2], rings.back()), PieceSurface::Wall);
    }
    close_throat(waveguide, piece, rings.front(), sizes.wall, quarter);
    return piece;
}

} // namespace korvel::mesh
