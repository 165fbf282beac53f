#include "mesh/geometry/arc_length.h"
#include "mesh/surface/flat_region.h"
#include "mesh/surface/rings.h"
#include "mesh/tests/mesh_checks.h"
#include "mesh/tests/support/cabinets.h"

#include <gmock/gmock.h>

#include <random>

namespace korvel::mesh {
namespace {

using testing::DoubleNear;
using testing::Pointwise;

constexpr auto rounding = EdgeTreatment::rounding;
constexpr auto chamfer = EdgeTreatment::chamfer;

TEST(Cabinet, FacesHaveTheirFrames) {
    const Vec3 local{0.02, 0.1, 0.01};
    for (const auto& [face, point, normal] : {std::tuple{Face::Front, local, Vec3{0, 0, 1}},
                                              {Face::Back, {-0.02, 0.1, -0.26}, {0, 0, -1}},
                                              {Face::RightSide, {0.16, 0.1, -0.145}, {1, 0, 0}},
                                              {Face::LeftSide, {-0.16, 0.1, -0.105}, {-1, 0, 0}}}) {
        EXPECT_LT(length(face_point(face, box(), local) - point), 1e-15);
        EXPECT_EQ(face_normal(face, box()), normal);
    }
    Cabinet tapered = box();
    tapered.back_width = 0.2;
    EXPECT_LT(length(face_normal(Face::RightSide, tapered) * 0.25495097567963926 - Vec3{0.25, 0, -0.05}), 1e-15);
}

TEST(Cabinet, EdgesGrowAwayFromTheChosenElementsAndShrinkForSmallOnes) {
    const Cabinet cabinet = box({{Circle{0.05}, 0, 0.1}, {Circle{0.1}, 0, 0.25}, {Slot{0.1, 0.02}, 0, 0.45}});
    const MeshOptions options = mesh_options(cabinet, std::vector<std::size_t>{0, 3}, 0.005, 0.15, 0.03);
    EXPECT_EQ(options.discs.size(), 1u);
    EXPECT_EQ(local_edge(cabinet, cabinet.elements[0], options), 0.005);
    EXPECT_NEAR(local_edge(cabinet, cabinet.elements[1], options), 0.02, 1e-15);
    EXPECT_EQ(local_edge(cabinet, cabinet.elements[2], options), 0.01);
    EXPECT_EQ(local_edge_at(options, {0, 0.5, 0}), 0.03);
    EXPECT_EQ(mesh_options(cabinet, 0.02, 0.15, 0.01).max_edge, 0.02);
}

TEST(Cabinet, BoxWithCircleAndSlotKeepsItsVolumeAndArea) {
    const Mesh mesh = sound_mesh(box({{Circle{0.05}, 0, 0.3}, {Slot{0.1, 0.02, 0.4}, 0.03, 0.1}}), 0.012);
    EXPECT_NEAR(volume(mesh), 0.0375, 1e-12);
    EXPECT_NEAR(area(mesh), 0.70, 1e-12);
    EXPECT_EQ(mesh.triangles_of_part(TrianglePart::of_element(0)).size(), 135u);
    EXPECT_NEAR(area(mesh, TrianglePart::of_element(1)), 0.002, 1e-15);
    EXPECT_TRUE(mesh.triangles_of_part(TrianglePart::of_element(2)).empty());
    EXPECT_NEAR(mesh.solid_angle_at({0, 0.2, -0.1}), 2 * whole_turn, 1e-9);
    EXPECT_TRUE(mesh.contains_point({0, 0.3, -0.001}));
    EXPECT_FALSE(mesh.contains_point({0, 0.3, 0.001}));
}

TEST(Cabinet, TrianglesKeepToTheEdgeWithAndWithoutGrading) {
    for (const auto& [mesh, edge] : {std::pair{sound_mesh(box(), 0.025), 0.025},
                                     {sound_mesh(box({{Slot{0.2, 0.1}, 0, 0.2}}), 0.0125, 0.0125), 0.0125},
                                     {fixtures::splice_mesh(fixtures::tower()).value(), 0.05}}) {
        double longest = 0.0;
        for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
            longest = std::max(longest, mesh.triangle_diameter(t));
        EXPECT_THAT(longest / edge, testing::AllOf(testing::Gt(0.9), testing::Lt(2.0)));
    }
}

TEST(Cabinet, RandomBoxesCloseAndRepeatExactly) {
    std::mt19937_64 random(14);
    const auto draw = [&](double low, double high) { return std::uniform_real_distribution(low, high)(random); };
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        Cabinet cabinet = Cabinet::plain_box({}, draw(0.2, 0.4), draw(0.4, 0.6), draw(0.2, 0.4));
        for (const Face face : {Face::Front, Face::Back, Face::RightSide, Face::LeftSide}) {
            const double half = (face == Face::Front || face == Face::Back ? cabinet.width : cabinet.depth) / 2;
            const double radius = draw(0.01, 0.08), gap = trial % 2 ? 0.001 : draw(0.001, 0.03);
            cabinet.elements.push_back({Circle{radius}, half - radius - gap, cabinet.height - radius - gap, face});
            const Slot slot{draw(0.03, 0.15), draw(0.005, 0.04), trial % 2 ? 0.0 : draw(0, 3)};
            cabinet.elements.push_back({slot, draw(-0.02, 0.02), trial % 2 ? slot.height / 2 + gap : 0.09, face});
        }
        const Mesh mesh = sound_mesh(cabinet, 0.045);
        const double w = cabinet.width, h = cabinet.height, d = cabinet.depth;
        EXPECT_NEAR(volume(mesh), w * h * d, 1e-12);
        EXPECT_NEAR(area(mesh), 2 * (w * h + w * d + h * d), 1e-12);
        const Mesh again = mesh_cabinet(cabinet, mesh_options(cabinet, 0.045, 0.3, 0.05)).value();
        EXPECT_TRUE(again.vertices == mesh.vertices && again.triangles == mesh.triangles);
    }
}

TEST(Cabinet, ShapesHaveTheirVolumes) {
    struct Shape {
        void (*apply)(Cabinet&);
        double volume, tolerance;
    };
    constexpr double bow_radius = (0.02 * 0.02 + 0.125 * 0.125) / 0.04;
    const double bow_area = squared(bow_radius) * std::asin(0.125 / bow_radius) - 0.125 * (bow_radius - 0.02);
    // What a rounding of 20 mm all round takes: its section along the edges, less what the corners share.
    const double fillet = squared(0.02) * (1 - half_turn / 4) * 1.1 - 4 * std::pow(0.02, 3) * (5.0 / 3 - quarter_turn);
    const Shape shapes[] = {
        {[](Cabinet& c) { c.corners.fill(rounding(0.03)); }, 0.0371137, 3.7e-5},
        {[](Cabinet& c) { c.corners.fill(chamfer(0.03)); }, box_volume - 2 * 0.03 * 0.03 * 0.5, 1e-12},
        {[](Cabinet& c) { c.back_width = 0.17; }, 0.235 * 0.25 * 0.5, 1e-12},
        {[](Cabinet& c) { c.face_bows[1] = c.face_bows[3] = 0.02; }, box_volume + bow_area, 2e-5},
        {[](Cabinet& c) { c.bottom_edges[0] = chamfer(0.02); }, box_volume - 0.0002 * 0.3, 1e-12},
        {[](Cabinet& c) { c.top_edges.fill(rounding(0.02)); }, box_volume - fillet, 2e-5},
        {[](Cabinet& c) { c.corners[2] = c.corners[3] = rounding(0.15); },
         box_volume - 2 * squared(0.15) * (1 - half_turn / 4) * 0.5, 3e-5},
    };
    for (const Shape& shape : shapes) {
        Cabinet cabinet = box({{Circle{0.04}, 0, 0.3}});
        shape.apply(cabinet);
        EXPECT_NEAR(volume(sound_mesh(cabinet, 0.01, 0.012)), shape.volume, shape.tolerance);
    }
}

TEST(Cabinet, AllShapingsTogetherClose) {
    Cabinet cabinet = box({{Circle{0.04}, 0, 0.3}, {Slot{0.08, 0.02}, 0, 0.1, Face::LeftSide}});
    cabinet.back_width = 0.2;
    cabinet.face_bows = {0, 0.02, 0.01, 0};
    cabinet.corners = {rounding(0.01), rounding(0.04), chamfer(0.02), {}};
    cabinet.top_edges = {rounding(0.03), chamfer(0.01), {}, rounding(0.02)};
    cabinet.bottom_edges.fill(chamfer(0.015));
    const Mesh mesh = sound_mesh(cabinet, 0.01);
    using enum TriangleRegion::Kind;
    for (const TriangleRegion region :
         {TriangleRegion{SideWall, 3}, {CornerWall, 2}, {Band, 0}, {Band, 1}, {CapFace, 1}})
        EXPECT_THAT(mesh.regions, testing::Contains(region));
    EXPECT_NEAR(mesh.solid_angle_at({0, 0.2, -0.1}), 2 * whole_turn, 1e-9);
}

TEST(Cabinet, DomesAndRecessesAddAndRemoveTheirVolumes) {
    const double cap = half_turn * squared(0.02) * (0.05 - 0.02 / 3), cone = half_turn * squared(0.06) * 0.04 / 3;
    for (const auto& [kind, change] : {std::pair<ElementKind, double>{Dome{0.04, 0.05, true}, cap},
                                       {Dome{0.04, 0.05, false}, -cap},
                                       {RecessedProfile{{{0.06, 0}, {0, 0.04}}}, -cone}})
        EXPECT_NEAR((volume(sound_mesh(box({{kind, 0, 0.2, Face::RightSide}}), 0.003)) - box_volume) / change, 1, 0.01);
}

TEST(Cabinet, SlotsThatShareAnEdgeNeverGiveACrackedMesh) {
    const auto side_by_side = [](double height) {
        return box({{Slot{0.0625, 0.03125}, -0.03125, 0.125}, {Slot{0.0625, height}, 0.03125, 0.125}});
    };
    EXPECT_NEAR(area(sound_mesh(side_by_side(0.03125))), 0.70, 1e-12);
    EXPECT_TRUE(validate_cabinet(side_by_side(0.05)));
    const auto cracked = fixtures::splice_mesh(side_by_side(0.05));
    ASSERT_FALSE(cracked);
    EXPECT_EQ(cracked.error(), "the mesh does not close: move elements that touch apart");
}

/// A fault names the elements as the caller knows them when it gives their names.
TEST(Cabinet, AFaultNamesTheElementsAsTheCallerDoes) {
    const auto named = [](const Cabinet& cabinet) {
        return validate_cabinet_with_names(
            cabinet, ElementNames([](std::size_t k) { return k == 0 ? std::string("Woofer") : std::string("Port"); }));
    };
    expect_refusals<Cabinet>(box({{Circle{0.0625}, 0, 0.125}, {Circle{0.0625}, 0, 0.2501}}), named,
                             {
                                 {[](auto& c) { c.elements[0].y = 0.0625; }, "Woofer does not fit on its face"},
                                 {[](auto& c) { c.elements[1].y = 0.25; }, "Woofer and Port overlap"},
                                 {[](auto& c) { c.elements[1].kind = RecessedProfile{}; }, "Port has no size"},
                             });
}

TEST(Cabinet, InvalidInputsSayWhatIsWrong) {
    constexpr std::string_view bad_recess = "element 1: a recessed profile runs from its rim at depth 0 to the axis, "
                                            "closer to it at each point, within the box";
    expect_refusals<Cabinet>(
        box({{Circle{0.0625}, 0, 0.125}, {Circle{0.0625}, 0, 0.2501}}), validate_cabinet,
        {
            {[](auto& c) { c.width = infinity; }, "the cabinet's width must be positive"},
            {[](auto& c) { c.depth = -0.0; }, "the cabinet's depth must be positive"},
            {[](auto& c) { c.back_width = 0; }, "the cabinet's shape takes sizes of zero or more"},
            {[](auto& c) { c.face_bows[2] = 0.151; }, "the back bows out more than half its width"},
            {[](auto& c) {
                 c.face_bows = {0, 0.1, 0.1, 0};
             },
             "the plan turns inward at its back right corner: the sides bow out too much"},
            {[](auto& c) { c.face_bows[2] = 0.15, c.corners[3] = chamfer(0.01); },
             "the back left corner is already smooth: it takes no rounding or chamfer"},
            {[](auto& c) { c.face_bows[2] = 0.1, c.corners[2] = rounding(0.2); },
             "the back right corner's rounding or chamfer does not fit between its sides"},
            {[](auto& c) { c.corners.fill(rounding(0.13)); },
             "the roundings or chamfers at the ends of the right side overlap"},
            {[](auto& c) { c.top_edges[0] = c.bottom_edges[1] = chamfer(0.25); },
             "the top's and the bottom's roundings or chamfers leave no height between them"},
            {[](auto& c) { c.top_edges[1] = c.top_edges[3] = rounding(0.16); },
             "the top's or the bottom's rounding or chamfer leaves nothing of the plan"},
            {[](auto& c) { c.elements[1].kind = RecessedProfile{}; }, "element 2 has no size"},
            {[](auto& c) {
                 c.elements[0].kind = Slot{0.1, 0};
             },
             "element 1: a slot needs a width and a height"},
            {[](auto& c) { c.face_bows[0] = 0.01; }, "element 1: the front has nothing flat to hold it"},
            {[](auto& c) { c.elements[0].y = 0.0625; }, "element 1 does not fit on its face"},
            {[](auto& c) { c.bottom_edges[2] = chamfer(0.07); }, "element 1 does not fit on its face"},
            {[](auto& c) { c.elements[1].y = 0.25; }, "elements 1 and 2 overlap"},
            {[](auto& c) {
                 c.elements[1].kind = Slot{0.14, 0.02, 1.5};
             },
             "elements 1 and 2 overlap"},
            {[](auto& c) { c.elements[1].y = 0.125, c.elements[1].face = Face::Back; }, ""},
            {[](auto& c) {
                 c.elements[0].kind = Dome{0.05, 0.04};
             },
             "element 1: the dome's sphere must reach its rim"},
            {[](auto& c) {
                 c.elements[0].kind = RecessedProfile{{{0.05, 0}, {0, 0.251}}};
             },
             bad_recess},
            {[](auto& c) {
                 c.elements[0].kind = RecessedProfile{{{0.05, 0}, {0.05, 0.01}, {0, 0.01}}};
             },
             bad_recess},
        });
    EXPECT_EQ(mesh_cabinet(box(), {.edge = not_a_number}).error(), "the mesh's edge must be positive");
}

TEST(GradedFractions, FollowTheSize) {
    EXPECT_THAT(graded_fractions(0.9, [](double) { return 0.3; }),
                Pointwise(DoubleNear(1e-12), {0.0, 1.0 / 3, 2.0 / 3, 1.0}));
    // The integral of 1 / size is 25.58, and each of the 26 pieces shrinks the size by the same factor.
    const auto fractions = graded_fractions(1.0, [](double t) { return 0.1 - 0.09 * t; });
    ASSERT_EQ(fractions.size(), 27u);
    EXPECT_NEAR(fractions[13], (0.1 - 0.1 / std::sqrt(10.0)) / 0.09, 1e-4);
}

TEST(Rings, StitchingAdvancesAlongTheEarlierPlace) {
    const Ring a{{0, 1}, {0, 1}, false}, b{{2, 3, 4}, {0, 0.5, 1}, false};
    EXPECT_EQ(stitch_rings(a, b), (std::vector<Triangle>{{0, 2, 3}, {0, 3, 1}, {1, 3, 4}}));
    std::vector<Vec3> vertices;
    EXPECT_THROW(Ring::add(vertices, {{}, {}}, {0.5, 0.5}, false), std::logic_error);
}

TEST(FlatRegion, RefusesWhatItCannotMesh) {
    const auto error_of = [](const Polygon& outline) {
        FlatRegion region;
        for (const Vec2 point : outline)
            region.outline.push_back({region.outline.size(), point});
        std::vector<Vec3> vertices;
        const auto triangles = mesh_flat_region(
            region, [](Vec2) { return 1.0; }, {1.0, 1.0}, [](Vec2) { return Vec3{}; }, vertices);
        return triangles ? "" : triangles.error();
    };
    EXPECT_EQ(error_of({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {1e-200, 1}}), "");
    EXPECT_EQ(error_of({{0, 0}, {1, 1}, {1, 0}, {0, 1}}), "a face's outline crosses itself");
    EXPECT_EQ(error_of({{0, 0}, {1, 0}, {not_a_number, 1}}), "a face's point: NAN");
}

} // namespace
} // namespace korvel::mesh
