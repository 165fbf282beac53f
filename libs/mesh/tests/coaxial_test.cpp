#include "mesh/tests/mesh_checks.h"

#include <gmock/gmock.h>

namespace korvel::mesh {
namespace {

constexpr double rim_m = 0.015, cone_m = 0.08, recess_m = 0.01;

/// A flat cone around a flat tweeter, sunk into the baffle by the recess.
CoaxialDriver flat_driver() {
    return {.tweeter_rim = rim_m, .cone_rim = cone_m, .recess = recess_m};
}

Cabinet with_driver(CoaxialDriver driver, bool with_tweeter = true) {
    std::vector<Element> elements{{std::move(driver), 0, 0.25}};
    if (with_tweeter)
        elements.push_back({CoaxialTweeter{rim_m}, 0, 0.25});
    return box(std::move(elements));
}

TEST(CoaxialDriver, AFlatDriverSitsInItsRecessAndRadiatesFromItsConeAndTweeter) {
    const Mesh mesh = sound_mesh(with_driver(flat_driver()), 0.004);
    EXPECT_NEAR((box_volume - volume(mesh)) / (half_turn * squared(cone_m) * recess_m), 1.0, 0.01);
    EXPECT_NEAR(area(mesh, TrianglePart::of_element(0)) / (half_turn * (squared(cone_m) - squared(rim_m))), 1.0, 0.01);
    EXPECT_NEAR(area(mesh, TrianglePart::of_element(1)) / (half_turn * squared(rim_m)), 1.0, 0.02);
    EXPECT_NEAR(area(mesh, TrianglePart::wall_of_element(0)) / (2 * half_turn * cone_m * recess_m), 1.0, 0.01);

    const Mesh alone = sound_mesh(with_driver(flat_driver(), false), 0.004);
    EXPECT_TRUE(alone.triangles_of_part(TrianglePart::of_element(1)).empty());
    EXPECT_NEAR(area(alone, TrianglePart::wall_of_element(0)),
                area(mesh, TrianglePart::wall_of_element(0)) + area(mesh, TrianglePart::of_element(1)), 1e-12);
}

TEST(CoaxialDriver, EveryPartOfADriverCloses) {
    CoaxialDriver driver = flat_driver();
    driver.dome = {{.dome_radius = 0.02, .dome_outward = true}};
    driver.tweeter_waveguide = {{0.02, 0.002}, {0.025, 0.006}};
    driver.cone_rim_height = 0.02;
    driver.cone_flare = 2;
    driver.surround = {{.surround_width = 0.01, .surround_height = -0.004}};
    driver.frame_face = {{0.1, 0.0}};
    driver.recess = 0.0;
    const Mesh mesh = sound_mesh(with_driver(driver), 0.005);
    EXPECT_FALSE(mesh.triangles_of_part(TrianglePart::of_element(1)).empty());

    driver.cone_profile = {{0.04, 0.01}, {0.07, 0.018}};
    driver.surround_profile = {{0.084, 0.003}, {0.09, 0.0}};
    driver.dome->dome_outward = false;
    sound_mesh(with_driver(driver), 0.005);
}

TEST(CoaxialDriver, InvalidDriversSayWhatIsWrong) {
    static const auto driver = [](Cabinet& c) -> CoaxialDriver& { return std::get<CoaxialDriver>(c.elements[0].kind); };
    expect_refusals<Cabinet>(
        with_driver(flat_driver()), validate_cabinet,
        {
            {[](Cabinet& c) { driver(c).cone_rim = not_a_number; }, "element 1 has no size"},
            {[](Cabinet& c) { driver(c).tweeter_rim = not_a_number; },
             "element 1: the tweeter's rim needs a positive radius"},
            {[](Cabinet& c) { driver(c).dome = {{.dome_radius = 0.014}}; },
             "element 1: the dome's radius must reach the tweeter's rim"},
            {[](Cabinet& c) {
                 driver(c).tweeter_waveguide = {{0.02, -0.001}};
             },
             "element 1: the tweeter's waveguide stays in front of its rim, z ≥ 0"},
            {[](Cabinet& c) {
                 driver(c).tweeter_waveguide = {{rim_m, 0.0}};
             },
             "element 1: the tweeter's waveguide must go out from its rim, its radius never shrinking"},
            {[](Cabinet& c) { driver(c).cone_rim_height = -0.001; },
             "element 1: the cone's rim must stand at or in front of its inner edge"},
            {[](Cabinet& c) { driver(c).cone_flare = 0.19999; },
             "element 1: the cone's flare must lie within 0.2 and 5"},
            {[](Cabinet& c) {
                 driver(c).surround = {{0.01, -0.011}};
             },
             "element 1: the surround needs a positive width and a height within it"},
            {[](Cabinet& c) {
                 driver(c).cone_profile = {{0.081, 0.01}};
             },
             "element 1: the cone's profile must go out from its inner edge to its rim, its radius never shrinking"},
            {[](Cabinet& c) {
                 driver(c).surround_profile = {{0.09, 0.0}};
             },
             "element 1: a surround's profile needs a surround"},
            {[](Cabinet& c) {
                 driver(c).frame_face = {{0.08, 0.0}};
             },
             "element 1: the frame's face must end beyond the surround's outer edge"},
            {[](Cabinet& c) { driver(c).recess = -0.01; },
             "element 1: the baffle must stand in front of the tweeter: give the driver depth"},
            {[](Cabinet& c) { driver(c).recess = 0.25; }, "element 1: the coaxial driver is deeper than the box"},
            {[](Cabinet& c) { c.elements[1].u = 1e-6; },
             "element 2: a coaxial's tweeter needs its driver at its centre"},
            {[](Cabinet& c) { c.elements[1].kind = CoaxialTweeter{0.016}; },
             "element 2: the coaxial's tweeter is wider than its rim"},
            {[](Cabinet& c) { c.elements.push_back(c.elements[1]); }, "element 2: a coaxial driver has one tweeter"},
        });
    // A flare of 5, a surround as high as it is wide and a tweeter a hair off the centre are within the limits.
    Cabinet limits = with_driver(flat_driver());
    driver(limits).cone_flare = 5;
    driver(limits).surround = {{0.01, -0.01}};
    limits.elements[1].u = 5e-10;
    EXPECT_TRUE(validate_cabinet(limits));
}

} // namespace
} // namespace korvel::mesh
