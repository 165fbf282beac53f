#include "mesh/elements/mirror.h"
#include "mesh/tests/mesh_checks.h"
#include "mesh/waveguide/wall_chart.h"

#include <gmock/gmock.h>

namespace korvel::mesh {
namespace {

const TwoProfiles cone{{{0, 0.0125}, {0.06, 0.08}}, {{0, 0.0125}, {0.06, 0.08}}};

Waveguide with_entries(std::vector<WallEntry> entries) {
    return {.entries = std::move(entries), .profile = cone, .symmetry = Symmetry::FirstQuadrant};
}

/// The area of the triangles of one surface of a piece.
double area_of(const WaveguidePiece& piece, PieceSurface surface) {
    double sum = 0.0;
    for (std::size_t t = 0; t < piece.surface.triangles.size(); ++t)
        if (piece.surface.tags[t] == surface) {
            const auto [a, b, c] = piece.surface.triangles[t];
            const auto& v = piece.surface.vertices;
            sum += 0.5 * length(area_vector({v[a], v[b], v[c]}));
        }
    return sum;
}

TEST(WallEntries, AreCutIntoTheWallAndTheWallStillCloses) {
    const WallEntry slot{.centre_z = 0.03, .angle = 0.4, .width = 0.012, .height = 0.01};
    const WallEntry on_plane{.centre_z = 0.035, .angle = 0.0, .width = 0.012, .height = 0.01};
    const WallEntry drop{.drop_tail = 0.5, .centre_z = 0.03, .angle = 1.2, .width = 0.01, .height = 0.016};
    ASSERT_TRUE(check_waveguide_profile(with_entries({slot, on_plane, drop})));
    const WaveguidePiece piece = mesh_waveguide(with_entries({slot, on_plane, drop}), {0.004, 0.004});
    // Each slot is laid along and across the wall at its own size; half the one on the plane lies in the quarter.
    double drop_area = 0.0;
    const Polygon drop_outline = entry_outline(drop, 1e-5).front();
    for (std::size_t k = 0; k < drop_outline.size(); ++k)
        drop_area += cross(drop_outline[k], point_after(drop_outline, k)) / 2.0;
    EXPECT_NEAR(area_of(piece, PieceSurface::entry(0)) / (0.012 * 0.01), 1.0, 0.08);
    EXPECT_NEAR(area_of(piece, PieceSurface::entry(1)) / (0.012 * 0.01 / 2), 1.0, 0.08);
    EXPECT_NEAR(area_of(piece, PieceSurface::entry(2)) / drop_area, 1.0, 0.08);
    const double in_entries = area_of(piece, PieceSurface::entry(0)) + area_of(piece, PieceSurface::entry(1)) +
                              area_of(piece, PieceSurface::entry(2));
    const WaveguidePiece plain = mesh_waveguide(with_entries({}), {0.004, 0.004});
    EXPECT_NEAR(in_entries + area_of(piece, PieceSurface::Wall), area_of(plain, PieceSurface::Wall),
                2e-3 * area_of(plain, PieceSurface::Wall));

    const Mesh mesh = sound_mesh(box({{with_entries({slot, on_plane, drop}), 0, 0.25}}), 0.004);
    const double frustum = half_turn / 3 * 0.06 * (0.0125 * 0.0125 + 0.0125 * 0.08 + 0.08 * 0.08);
    EXPECT_NEAR((box_volume - volume(mesh)) / frustum, 1.0, 0.01);
}

TEST(WallEntries, ChecksSayWhatIsWrong) {
    const auto check = [](std::vector<WallEntry> entries, Symmetry symmetry = Symmetry::FirstQuadrant) {
        Waveguide waveguide = with_entries(std::move(entries));
        waveguide.symmetry = symmetry;
        const Status valid = check_waveguide_profile(waveguide);
        return valid ? std::string() : valid.error();
    };
    const WallEntry slot{.centre_z = 0.03, .angle = 0.4, .width = 0.012, .height = 0.01};
    EXPECT_EQ(check({slot}, Symmetry::UpperHalf), "entries are cut into walls that keep both planes of symmetry, "
                                                  "each with its images: these walls do not");
    WallEntry near_mouth = slot, near_plane = slot, off_wall = slot, flat = slot, next = slot;
    near_mouth.centre_z = 0.058;
    near_plane.angle = radians(2);
    off_wall.centre_z = 0.06;
    flat.width = 0;
    next.angle = 0.45;
    EXPECT_EQ(check({near_mouth}), "entry 1: it reaches the throat or the mouth");
    EXPECT_EQ(check({near_plane}),
              "entry 1: it crosses a plane of symmetry; centre it on the plane, or move it into the quarter");
    EXPECT_EQ(check({slot, off_wall}), "entry 2: its centre must lie on the walls, between the throat and the mouth");
    EXPECT_EQ(check({near_mouth, flat}), "entry 2: an entry needs a positive width and height");
    EXPECT_EQ(check({slot, next}), "entries overlap: move them apart");
    EXPECT_EQ(check({slot, {.centre_z = 0.03, .angle = 0.4, .width = 0.004, .height = 0.004}}),
              "entries overlap: move them apart");
}

TEST(WallEntries, TheChartIsBuiltOncePerProfile) {
    const auto first = wall_chart(cone, 0.06);
    EXPECT_EQ(wall_chart(cone, 0.06), first);
    EXPECT_NE(wall_chart(cone, 0.05), first);
    TwoProfiles with_nan = cone;
    with_nan.vertical[1].r = not_a_number;
    EXPECT_NE(wall_chart(with_nan, 0.06), wall_chart(with_nan, 0.06));
    // Clipping a square across x = 0 keeps the kept half and adds its two points on the line.
    EXPECT_THAT(clip_to_half_plane({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, 1.0),
                testing::ElementsAre(Vec2{0, -1}, Vec2{1, -1}, Vec2{1, 1}, Vec2{0, 1}));
}

} // namespace
} // namespace korvel::mesh
