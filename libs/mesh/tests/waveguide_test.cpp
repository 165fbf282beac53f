#include "mesh/elements/mirror.h"
#include "mesh/tests/mesh_checks.h"
#include "mesh/tests/support/cones.h"
#include "mesh/waveguide/stations.h"
#include "mesh/waveguide/wall_ring.h"

#include <set>

#include <gmock/gmock.h>

namespace korvel::mesh {
namespace {

constexpr double throat_m = 0.0125, mouth_m = 0.08, depth_m = 0.06;
/// The frustum that a conical waveguide takes out of the box.
const double cone_volume = half_turn / 3 * depth_m * (squared(throat_m) + throat_m * mouth_m + squared(mouth_m));

TwoProfiles cone(double horizontal_mouth_m = mouth_m) {
    return {{{0, throat_m}, {depth_m, horizontal_mouth_m}}, {{0, throat_m}, {depth_m, mouth_m}}};
}

Cabinet with_waveguide(Waveguide waveguide) {
    return box({{std::move(waveguide), 0, 0.25}});
}

TEST(Waveguide, AConeTakesItsFrustumOutOfTheBoxWhicheverWayItIsGiven) {
    const FieldTable field{{{throat_m, throat_m, throat_m}, {mouth_m, mouth_m, mouth_m}}, depth_m};
    for (const auto& [profile, symmetry] : {std::pair<WaveguideProfile, Symmetry>{cone(), Symmetry::WholeTurn},
                                            {cone(), Symmetry::FirstQuadrant},
                                            {cone(), Symmetry::UpperHalf},
                                            {cone(), Symmetry::RightHalf},
                                            {field, Symmetry::FirstQuadrant},
                                            {field, Symmetry::WholeTurn}}) {
        SCOPED_TRACE(static_cast<int>(symmetry));
        const Mesh mesh = sound_mesh(with_waveguide({.profile = profile, .symmetry = symmetry}), 0.006);
        EXPECT_NEAR((box_volume - volume(mesh)) / cone_volume, 1.0, 0.01);
        // The throat is a regular polygon of four segments a quarter turn.
        EXPECT_NEAR(area(mesh, TrianglePart::of_element(0)) / (8 * squared(throat_m) * std::sin(half_turn / 8)), 1.0,
                    1e-9);
        const double slant = std::hypot(depth_m, mouth_m - throat_m);
        EXPECT_NEAR(area(mesh, TrianglePart::wall_of_element(0)) / (half_turn * (throat_m + mouth_m) * slant), 1.0,
                    0.01);
    }
}

TEST(Waveguide, ADomeAtTheThroatAddsOrTakesAHemisphere) {
    const double flat = volume(sound_mesh(with_waveguide({.profile = cone()}), 0.0025));
    const double hemisphere = 2.0 / 3.0 * half_turn * std::pow(throat_m, 3);
    for (const bool outward : {true, false}) {
        const Waveguide domed{.profile = cone(), .dome = true, .dome_outward = outward, .dome_radius = throat_m};
        const double change = volume(sound_mesh(with_waveguide(domed), 0.0025)) - flat;
        EXPECT_NEAR(change / (outward ? hemisphere : -hemisphere), 1.0, 0.03) << outward;
    }
}

TEST(Waveguide, AnEllipticMouthKeepsItsSizeOnTheFace) {
    const Mesh mesh = sound_mesh(with_waveguide({.profile = cone(0.1), .symmetry = Symmetry::FirstQuadrant}), 0.006);
    const double ellipse_frustum =
        half_turn / 3 * depth_m * (squared(throat_m) + (throat_m * (0.1 + mouth_m)) / 2 + 0.1 * mouth_m);
    EXPECT_NEAR((box_volume - volume(mesh)) / ellipse_frustum, 1.0, 0.01);
}

TEST(Waveguide, StationsFollowTheLongestMeridian) {
    // The vertical meridian is the longer up to 10 mm, the horizontal one beyond: 10.088 + 9.014 + 9.014 mm.
    const Waveguide bent{
        .profile = TwoProfiles{{{0, 0.01}, {0.01, 0.01}, {0.02, 0.025}}, {{0, 0.01}, {0.015, 0.012}, {0.02, 0.012}}}};
    EXPECT_THAT(wall_stations(bent, 0.01), testing::Pointwise(testing::DoubleNear(1e-12),
                                                              {0.0, 0.009289871702636275, 0.014801302855972137, 0.02}));
    // A straight wall of 90.3 mm in pieces of at most 10 mm: ten equal steps in depth.
    const std::vector<double> straight = wall_stations({.profile = cone()}, 0.01);
    ASSERT_EQ(straight.size(), 11u);
    for (std::size_t k = 0; k < straight.size(); ++k)
        EXPECT_NEAR(straight[k], k * depth_m / 10, 1e-15);
    EXPECT_THAT(wall_stations({.profile = cone()}, 1.0), testing::ElementsAre(0.0, depth_m));
}

TEST(Waveguide, RingsAreEvenAlongTheSectionAndEndOnTheirPlanes) {
    const TwoProfiles round = cone();
    const SectionCurve circle = section_curve(WaveguideProfile(round), 0.0, 4.0);
    const RingPoints closed = ring_at_depth(circle, 32, 0.0, Sector::of(Symmetry::WholeTurn));
    ASSERT_EQ(closed.points.size(), 32u);
    for (std::size_t k = 0; k < closed.points.size(); ++k)
        EXPECT_NEAR(closed.places[k], k / 32.0, 1e-12);

    const SectionCurve ellipse = [](double p) { return Vec2{0.06 * std::cos(p), 0.03 * std::sin(p)}; };
    const RingPoints quarter = ring_at_depth(ellipse, 8, 0.01, Sector::of(Symmetry::FirstQuadrant));
    EXPECT_EQ(quarter.points.front(), (Vec3{0.06, 0, 0.01}));
    EXPECT_EQ(quarter.points.back(), (Vec3{0, 0.03, 0.01}));
    EXPECT_EQ(quarter.places.back(), 1.0);
    // Simpson's rule over the ellipse's parameter: each step holds an eighth of the quarter's length.
    const auto arc_length_to = [](const Vec3& point) {
        const double end = std::atan2(point.y / 0.03, point.x / 0.06);
        double sum = 0.0;
        for (int i = 0; i <= 1000; ++i) {
            const double p = end * i / 1000, speed = std::hypot(0.06 * std::sin(p), 0.03 * std::cos(p));
            sum += (i == 0 || i == 1000 ? 1 : i % 2 ? 4 : 2) * speed;
        }
        return sum * end / 3000;
    };
    const double quarter_length = arc_length_to(quarter.points.back());
    for (std::size_t k = 0; k < quarter.points.size(); ++k)
        EXPECT_NEAR(arc_length_to(quarter.points[k]) / quarter_length, k / 8.0, 1e-4);

    const RingPoints right = ring_at_depth(ellipse, 8, 0.0, Sector::of(Symmetry::RightHalf));
    EXPECT_EQ(right.points.front().x, 0.0);
    EXPECT_LT(right.points.front().y, 0.0);
    EXPECT_EQ(right.points.back().x, 0.0);
    EXPECT_GT(right.points.back().y, 0.0);
}

TEST(Waveguide, UnfoldingMirrorsTheQuarterAndWeldsItOnThePlanes) {
    const WaveguidePiece quarter =
        mesh_waveguide({.profile = cone(), .symmetry = Symmetry::FirstQuadrant}, {0.01, 0.01});
    const WaveguidePiece whole = unfold_piece(quarter);
    EXPECT_EQ(whole.surface.triangles.size(), 4 * quarter.surface.triangles.size());
    EXPECT_FALSE(whole.folded);
    std::size_t on_both_planes = 0;
    for (const Vec3& vertex : quarter.surface.vertices)
        on_both_planes += vertex.x == 0.0 && vertex.y == 0.0;
    std::size_t on_one_plane = 0;
    for (const Vec3& vertex : quarter.surface.vertices)
        on_one_plane += (vertex.x == 0.0) != (vertex.y == 0.0);
    const std::size_t elsewhere = quarter.surface.vertices.size() - on_one_plane - on_both_planes;
    EXPECT_EQ(on_both_planes, 2u); // The centres of the throat and of the mouth.
    EXPECT_EQ(whole.surface.vertices.size(), 4 * elsewhere + 2 * on_one_plane + on_both_planes);
}

TEST(Waveguide, InvalidWaveguidesSayWhatIsWrong) {
    static const auto waveguide = [](Cabinet& c) -> Waveguide& { return std::get<Waveguide>(c.elements[0].kind); };
    static const auto field = [](Cabinet& c) -> FieldTable& {
        return std::get<FieldTable>(waveguide(c).profile = FieldTable{{{0.01, 0.01}, {0.05, 0.05}}, 0.05});
    };
    const std::initializer_list<Refusal<Cabinet>> refusals{
        {[](Cabinet& c) { std::get<TwoProfiles>(waveguide(c).profile).vertical.resize(1); },
         "the vertical profile needs two points at least"},
        {[](Cabinet& c) { std::get<TwoProfiles>(waveguide(c).profile).horizontal[0].z = 0.001; },
         "the horizontal profile must start at z = 0"},
        {[](Cabinet& c) { std::get<TwoProfiles>(waveguide(c).profile).vertical[1].r = not_a_number; },
         "the vertical profile's radii must be positive"},
        {[](Cabinet& c) { std::get<TwoProfiles>(waveguide(c).profile).horizontal[1].z = 0; },
         "the horizontal profile's z must increase"},
        {[](Cabinet& c) { std::get<TwoProfiles>(waveguide(c).profile).vertical[1].z = 0.0601; },
         "the two profiles must have the same length"},
        {[](Cabinet& c) { waveguide(c).transition = -1e-300; }, "a waveguide's transition must be positive or nil"},
        {[](Cabinet& c) {
             waveguide(c).dome = true, waveguide(c).dome_radius = 1;
             std::get<TwoProfiles>(waveguide(c).profile).vertical[0].r = 0.013;
         },
         "a dome needs a round throat"},
        {[](Cabinet& c) { waveguide(c).dome = true, waveguide(c).dome_radius = 0.0124; },
         "the dome's radius must reach the throat's"},
        {[](Cabinet& c) { field(c).length = 0; }, "a field's length must be positive"},
        {[](Cabinet& c) { field(c).rows.resize(1); }, "a field needs two rows and two columns at least"},
        {[](Cabinet& c) { field(c).rows[1].push_back(0.05); }, "a field's rows must all have the same columns"},
        {[](Cabinet& c) { field(c).rows[1][1] = -0.05; }, "a field's radii must be positive"},
        {[](Cabinet& c) {
             auto& profile = std::get<TwoProfiles>(waveguide(c).profile);
             profile.horizontal[1].z = profile.vertical[1].z = 0.25;
         },
         "element 1: the waveguide is deeper than the box"},
        {[](Cabinet& c) { c.elements[0].y = 0.45; }, "element 1 does not fit on its face"},
        {[](Cabinet& c) {
             c.elements.push_back({waveguide(c), 0, 0.4});
         },
         "elements 1 and 2 merge: a waveguide whose walls do not keep both planes of symmetry does not merge with "
         "another yet: move them apart until their mouths no longer overlap"},
        {[](Cabinet& c) {
             c.elements.push_back({waveguide(c), 0, 0.4, Face::Back});
         },
         ""},
    };
    expect_refusals<Cabinet>(with_waveguide({.profile = cone()}), validate_cabinet, refusals);
    EXPECT_TRUE(validate_cabinet(with_waveguide({.profile = cone(), .dome = true, .dome_radius = throat_m})));
    const Waveguide apart{.profile = cone(), .symmetry = Symmetry::FirstQuadrant};
    EXPECT_NEAR(box_volume - volume(sound_mesh(box({{apart, 0, 0.12}, {apart, 0, 0.33}}), 0.008)), 2 * cone_volume,
                0.02 * cone_volume);
}

} // namespace
} // namespace korvel::mesh

namespace korvel::mesh {
namespace {

TEST(Waveguide, RingsKeepAVertexAtTheMouthsSharpCorners) {
    const SectionCurve circle = [](double p) { return polar(1.0, p); };
    const RingPoints ring = ring_at_depth(circle, 4, 0.0, Sector::of(Symmetry::FirstQuadrant), {radians(30)});
    std::vector<double> angles_deg;
    for (const Vec3& point : ring.points)
        angles_deg.push_back(degrees(std::atan2(point.y, point.x)));
    EXPECT_THAT(angles_deg, testing::Pointwise(testing::DoubleNear(1e-6), {0.0, 15.0, 30.0, 60.0, 90.0}));
    EXPECT_EQ(ring.places[2], radians(30) / quarter_turn);

    const double corner = std::atan2(0.1, 0.2);
    EXPECT_THAT(node_images({corner}, Sector::of(Symmetry::WholeTurn)),
                testing::ElementsAre(corner, half_turn - corner, half_turn + corner, whole_turn - corner));
    EXPECT_THAT(node_images({corner}, Sector::of(Symmetry::RightHalf)),
                testing::Pointwise(testing::DoubleNear(1e-15), {-corner, corner}));
    EXPECT_THAT(node_images({corner}, Sector::of(Symmetry::FirstQuadrant)), testing::ElementsAre(corner));

    for (const double corner_radius : {0.0, 0.001}) {
        BezierProfile profile = fixtures::bezier_cone();
        profile.morph = {{.share = {0.0, 1.0}, .morph = {.width = 0.2, .height = 0.1, .corner_radius = corner_radius}}};
        const WaveguidePiece piece = mesh_waveguide({.profile = profile}, {0.01, 0.01});
        // Each ring of the wall and of the aperture has one vertex at the corner.
        std::set<double> depths_at_corner;
        for (const Vec3& vertex : piece.surface.vertices)
            if (std::abs(std::atan2(vertex.y, vertex.x) - corner) < 1e-12)
                depths_at_corner.insert(vertex.z);
        EXPECT_EQ(depths_at_corner.size(),
                  corner_radius == 0.0 ? wall_stations({.profile = profile}, 0.01).size() : 0u);
        sound_mesh(box({{Waveguide{.profile = profile, .symmetry = Symmetry::FirstQuadrant}, 0, 0.25}}), 0.01);
    }
}

} // namespace
} // namespace korvel::mesh

namespace korvel::mesh {
namespace {

TEST(Waveguide, PiecesCloseOnEveryFace) {
    const Waveguide horn{.profile = fixtures::osse_cone(), .symmetry = Symmetry::RightHalf};
    const CoaxialDriver coaxial{.tweeter_rim = 0.015, .cone_rim = 0.06, .recess = 0.005};
    const Mesh mesh = sound_mesh(box({{horn, 0.01, 0.25, Face::RightSide},
                                      {coaxial, -0.02, 0.2, Face::Back},
                                      {CoaxialTweeter{0.015}, -0.02, 0.2, Face::Back},
                                      {horn, 0, 0.15, Face::LeftSide}}),
                                 0.008);
    EXPECT_NEAR((box_volume - volume(mesh)) / (2 * cone_volume + half_turn * 0.06 * 0.06 * 0.005), 1.0, 0.01);
    EXPECT_NEAR(mesh.solid_angle_at({0, 0.25, -0.125}), 2 * whole_turn, 1e-9);
}

} // namespace
} // namespace korvel::mesh
