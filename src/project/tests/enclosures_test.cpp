#include "base/language.h"
#include "project/enclosures.h"
#include "project/new_project.h"
#include "project/tests/support/sample_projects.h"

#include <gmock/gmock.h>

namespace korvel::project {
namespace {

Radiator cone_at(double v_mm, double sd_cm2) {
    return {.position = OnFace{.v_mm = v_mm}, .sd_cm2 = sd_cm2};
}

TEST(Enclosures, ANewProjectHasOneWithOneCone) {
    Project project = new_project(LoudspeakerDesign{}, {.default_fs_idx = 4});
    EXPECT_EQ(project.sample_rate(), 96000U);
    EXPECT_EQ(project.speaker_geometry, (SpeakerGeometry{{{.id = 1, .name = "Speaker"}}, 1, 3, 2000.0}));
    EXPECT_EQ(project.speakers[0].enclosure_id, 1U);
    EXPECT_EQ(project.speakers[0].radiators, std::vector<Radiator>{{.id = 2}});
    EXPECT_FALSE(assign_drivers_to_enclosures(project));
}

TEST(Enclosures, TheDefaultOneIsNamedInTheUsersLanguageWhateverTheThreadSpeaks) {
    struct Case {
        Language language;
        bool assistant_english;
        const char* name;
    };
    for (const auto& [language, assistant_english, name] :
         {Case{Language::English, false, "Speaker"}, Case{Language::English, true, "Speaker"},
          Case{Language::French, false, "Enceinte"}, Case{Language::French, true, "Enceinte"}}) {
        set_language(language);
        const EnglishScope forced(assistant_english);
        Project project = project_of(2);
        project.speaker_geometry = {};
        EXPECT_TRUE(assign_drivers_to_enclosures(project));
        ASSERT_EQ(project.speaker_geometry.enclosures.size(), 1U);
        EXPECT_EQ(project.speaker_geometry.enclosures[0].name, name) << assistant_english;
        EXPECT_TRUE(speaks_french() == (language == Language::French && !assistant_english));
    }
    set_language(Language::English);
}

TEST(Enclosures, ARoomHasNone) {
    Project project;
    project.mode = RoomCalibration{};
    EXPECT_FALSE(assign_drivers_to_enclosures(project));
    EXPECT_TRUE(project.speaker_geometry.enclosures.empty());
}

TEST(Enclosures, StaleIdsAreRepaired) {
    Project project = project_of(1);
    project.speaker_geometry = {.enclosures = {{.id = 3}, {.id = 7}}, .system_reference = 5};
    project.speakers[0].enclosure_id = 5;
    EXPECT_TRUE(assign_drivers_to_enclosures(project));
    EXPECT_EQ(project.speakers[0].enclosure_id, 3U);
    EXPECT_EQ(project.speakers[0].radiators.at(0).id, 8U);
    EXPECT_EQ(project.speaker_geometry.next_id, 9U);
}

TEST(Enclosures, TheReferencePointFollowsTheFrontCones) {
    Project project = new_project(LoudspeakerDesign{}, {});
    Enclosure& enclosure = project.speaker_geometry.enclosures[0];
    enclosure.aim_driver = project.speakers[0].uid;
    const auto aim_with = [&](std::vector<Radiator> radiators) {
        project.speakers[0].radiators = std::move(radiators);
        EXPECT_TRUE(assign_drivers_to_enclosures(project));
        return enclosure.reference_v_mm;
    };
    EXPECT_EQ(aim_with({cone_at(0, 100), cone_at(200, 300)}), 150.0);
    EXPECT_EQ(aim_with({cone_at(0, 0), cone_at(200, 0)}), 100.0);
    aim_with({{.kind = NearFieldElementKind::Vent}, {.position = OnFace{EnclosureFace::Back}}});
    EXPECT_EQ(enclosure.aim_driver, std::nullopt);
}

TEST(LegacyEnclosures, EqualOffsetsShareABoxThatHoldsTheirCones) {
    Project project = project_of(3);
    project.speakers[0].polar_offset = {true, {250, 10, -120, 1500}, {100, 20, -90, 1200}};
    project.speakers[2].polar_offset = {true, {250, 10, 0, 1500}, {100, 20, 0, 1200}};
    migrate_legacy_enclosures(project);

    const Enclosure shared{.id = 2,
                           .name = "Speaker 1",
                           .shape = Parallelepiped{390, 400, 350},
                           .horizontal = {.axis_depth_mm = 250, .axis_lateral_mm = 10, .mic_distance_mm = 1500},
                           .vertical = {.axis_depth_mm = 100, .axis_lateral_mm = -20, .mic_distance_mm = 1200}};
    EXPECT_EQ(project.speaker_geometry.enclosures, (std::vector<Enclosure>{shared, {.id = 4, .name = "Speaker 2"}}));
    EXPECT_EQ(project.speakers[0].radiators.at(0).position, ElementPosition(OnFace{.u_mm = 120, .v_mm = -90}));
    EXPECT_EQ(project.speakers[0].polar_offset, PolarOffsetCorrection{});
    EXPECT_EQ(project.speakers[1].enclosure_id, 4U);
    EXPECT_EQ(project.speakers[2].enclosure_id, 2U);

    // Opened for the assistant by a user who reads French, the boxes are named in French.
    set_language(Language::French);
    const EnglishScope assistant;
    Project opened = project_of(3);
    opened.speakers[0].polar_offset = opened.speakers[2].polar_offset = {true, {250, 10, 0, 1500}, {}};
    migrate_legacy_enclosures(opened);
    std::vector<std::string> names;
    for (const Enclosure& enclosure : opened.speaker_geometry.enclosures)
        names.push_back(enclosure.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Enceinte 1", "Enceinte 2"}));
    set_language(Language::English);
}

TEST(LegacyEnclosures, ASpliceGivesItsShapeAndItsPlacedElements) {
    Project project = project_of(1);
    Driver& driver = project.speakers[0];
    driver.file_name = "Sub";
    driver.nearfield_splice = {
        .elements = {{.id = 0}, {.id = 1, .label = "Cone", .sd_cm2 = 220, .position = OnSphere{}}},
        .geometry = Sphere{150},
        .far_field_ref = FarFieldReference{EnclosureFace::Front, 2000, 5, 60}};
    migrate_legacy_enclosures(project);

    const Enclosure expected{.id = 2,
                             .name = "Sub",
                             .shape = Sphere{150},
                             .reference_u_mm = 5,
                             .reference_v_mm = 60,
                             .horizontal = {.axis_lateral_mm = 5, .mic_distance_mm = 2000},
                             .vertical = {.axis_lateral_mm = 60, .mic_distance_mm = 2000}};
    EXPECT_EQ(project.speaker_geometry.enclosures, std::vector{expected});
    EXPECT_EQ(driver.radiators,
              (std::vector<Radiator>{{.id = 1, .label = "Cone", .position = OnSphere{}, .sd_cm2 = 220}}));
    EXPECT_EQ(driver.nearfield_splice->elements[0].radiator_id, std::nullopt);
    EXPECT_EQ(driver.nearfield_splice->elements[1].radiator_id, 1U);
}

TEST(LegacyEnclosures, ADriverWithRadiatorsKeepsThemAndIsPlacedAsItIs) {
    // A file with enclosures whose word on the driver's own was lost: the splice's cabinet is its model's, not the
    // driver's box.
    Project project = project_of(1);
    assign_drivers_to_enclosures(project);
    Driver& driver = project.speakers[0];
    driver.nearfield_splice = {.elements = {{.id = 1, .label = "Cone", .position = OnSphere{}}},
                               .geometry = Sphere{150},
                               .baffle_edge = RoundEdge{.radius_mm = 18}};
    const Project before = project;
    driver.enclosure_id.reset();
    migrate_legacy_enclosures(project);
    assign_drivers_to_enclosures(project);
    EXPECT_EQ(project.speaker_geometry, before.speaker_geometry);
    EXPECT_EQ(driver.enclosure_id, before.speakers[0].enclosure_id);
    EXPECT_EQ(driver.radiators, before.speakers[0].radiators);
}

TEST(LegacyEnclosures, ANegligibleOffsetIsNone) {
    Project project = project_of(1);
    project.speakers[0].polar_offset.vertical.depth_mm = 0.04;
    migrate_legacy_enclosures(project);
    EXPECT_TRUE(project.speaker_geometry.enclosures.empty());

    project.speakers[0].polar_offset.vertical.depth_mm = 0.05;
    migrate_legacy_enclosures(project);
    EXPECT_FALSE(project.speaker_geometry.enclosures.at(0).correct_rotation);
}

TEST(SpliceGeometry, ElementsAreLinkedToTheDriversRadiatorsAndTakeTheirPlaces) {
    SpeakerGeometry geometry;
    const std::uint32_t box = geometry.add_enclosure("Box");
    Enclosure& enclosure = *geometry.find_enclosure(box);
    enclosure.shape = Parallelepiped{300, 500, 300};
    enclosure.baffle_edge = RoundEdge{15};
    enclosure.reference_v_mm = 70;
    enclosure.horizontal.mic_distance_mm = 0.5;
    std::vector<Radiator> radiators{{.id = 7, .position = OnFace{.v_mm = 70}},
                                    {.id = 8, .kind = NearFieldElementKind::Vent, .sd_cm2 = 30}};
    SpliceProject splice;
    splice.far_field_ref = FarFieldReference{.face = EnclosureFace::Back};
    splice.elements = {{.kind = NearFieldElementKind::Vent, .sd_cm2 = 12, .radiator_id = 8},
                       {.kind = NearFieldElementKind::Driver, .sd_cm2 = 300},
                       {.kind = NearFieldElementKind::PassiveRadiator,
                        .label = "PR",
                        .sd_cm2 = 200,
                        .position = OnFace{.face = EnclosureFace::Back}}};

    resolve_enclosure_geometry(splice, geometry, box, radiators);
    EXPECT_EQ(splice.geometry, EnclosureGeometry(Parallelepiped{300, 500, 300}));
    EXPECT_EQ(splice.baffle_edge, BaffleEdgeTreatment(RoundEdge{15}));
    EXPECT_EQ(splice.far_field_ref, (FarFieldReference{EnclosureFace::Back, 1.0, 0, 70}));
    ASSERT_EQ(radiators.size(), 3u);
    EXPECT_EQ(radiators[0].sd_cm2, 300) << "an unknown area is taken from the capture";
    EXPECT_EQ(radiators[2].label, "PR");
    EXPECT_EQ(radiators[2].position, ElementPosition(OnFace{.face = EnclosureFace::Back}));
    const std::vector<NearFieldElement>& elements = splice.elements;
    EXPECT_EQ(std::tuple(elements[0].radiator_id, elements[1].radiator_id, elements[2].radiator_id),
              std::tuple(8U, 7U, radiators[2].id));
    EXPECT_EQ(elements[0].sd_cm2, 30) << "a known area stays the radiator's";
    EXPECT_EQ(elements[1].position, ElementPosition(OnFace{.v_mm = 70}));
    ASSERT_TRUE(splice.geometry_snapshot);
    EXPECT_EQ(splice.geometry_snapshot->enclosure_id, box);
    EXPECT_EQ(splice.geometry_snapshot->geometry.next_id, geometry.next_id);

    resolve_enclosure_geometry(splice, geometry, std::nullopt, radiators);
    EXPECT_FALSE(splice.geometry_snapshot);
}

} // namespace
} // namespace korvel::project
