#include "project/tables.h"
#include "project/tests/support/sample_projects.h"
#include "records/compare.h"
#include "records/json.h"
#include "records/state_text.h"

#include <gmock/gmock.h>

namespace korvel::project {
namespace {

using records::from_json;
using records::to_json;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

/// The text with every boolean flipped and every number replaced by one of the same kind that occurs only once.
std::string with_every_value_changed(std::string_view json) {
    std::string changed;
    int counter = 100000;
    while (!json.empty()) {
        std::size_t length = 1;
        if (json.front() == '"') {
            for (; json[length] != '"'; ++length)
                length += json[length] == '\\';
            changed += json.substr(0, ++length);
        } else if (json.starts_with("true") || json.starts_with("false")) {
            length = json.find('e') + 1;
            changed += json.front() == 't' ? "false" : "true";
        } else if (const auto number = json.substr(0, json.find_first_not_of("-0123456789.e+")); !number.empty()) {
            length = number.size();
            changed += std::to_string(++counter) + (number.find_first_of(".e") == number.npos ? "" : ".5");
        } else {
            changed += json.front();
        }
        json.remove_prefix(length);
    }
    return changed;
}

TEST(Tables, EveryValueSurvivesBothNotations) {
    const std::string plain = to_json(full_project()).value();
    for (const std::string& json : {plain, with_every_value_changed(plain)}) {
        const auto project = from_json<Project>(json);
        ASSERT_TRUE(project) << project.error();
        const auto restored = records::from_state_text<Project>(records::to_state_text(*project).value());
        ASSERT_TRUE(restored) << restored.error();
        EXPECT_EQ(to_json(*restored).value(), json);
    }
}

TEST(Tables, HoldEverySettingAndInput) {
    const Project project = full_project();
    const Project read = from_json<Project>(to_json(project).value()).value();
    EXPECT_TRUE(read.settings() == project.settings());
    EXPECT_TRUE(read.view() == project.view());
    EXPECT_TRUE(eq_driver_records(read.speakers, project.speakers));
}

TEST(Tables, RolesAgreeWithThePartsOfTheRecords) {
    const Project original = full_project();
    const Project changed = from_json<Project>(with_every_value_changed(to_json(original).value())).value();
    Project mixed = original;
    records::copy(mixed, changed, {records::Role::View, records::Role::Computed});
    EXPECT_TRUE(mixed.view() == changed.view());
    EXPECT_EQ(mixed.speakers[0].delay_ms, changed.speakers[0].delay_ms);
    EXPECT_TRUE(mixed.settings() == original.settings());
    EXPECT_TRUE(eq_driver_records(mixed.speakers, original.speakers));

    mixed = original;
    mixed.speakers[0] = without_results(original.speakers[0]);
    EXPECT_TRUE(records::equal(mixed, original, {.roles = records::Role::Setting}));
}

TEST(Tables, SomeAbsentKeysDifferFromANewRecord) {
    EXPECT_EQ(from_json<dsp::COR>("{}"), (dsp::COR{.strength = 0.5, .calculation_order = std::nullopt}));
    EXPECT_EQ(from_json<dsp::AutoEqParams>("[]"),
              (dsp::AutoEqParams{.enable_asym_low_shelf = false, .enable_asym_high_shelf = false}));
    EXPECT_EQ(from_json<dsp::AutoEqFilters>("{}"), dsp::AutoEqFilters{});
    EXPECT_EQ(from_json<SpliceProject>(R"({"elements":[]})"),
              (SpliceProject{.level_chosen_by_hand = true, .offset_chosen_by_hand = true}));
    EXPECT_EQ(from_json<SpeakerGeometry>("{}")->next_id, 0U);
}

TEST(Tables, AbsentDriverKeysAreThoseOfTheFirstPosition) {
    const auto drivers = from_json<std::vector<Driver>>(R"([{}, {"id":1,"cor":{},"measurements":[]}])").value();
    EXPECT_TRUE(eq_driver_record(drivers[0], new_driver(0)));
    EXPECT_EQ(drivers[0].tot_fir_ir[255], 1.0);
    EXPECT_FALSE(drivers[0].cor.compensate_plot_delay);
    EXPECT_EQ(drivers[1].lp.freq, 80.0);
    EXPECT_TRUE(drivers[1].cor.compensate_plot_delay);
    EXPECT_TRUE(drivers[1].measurements.empty());
}

TEST(Tables, AFileGivesAtMostOneDriverPastTheMost) {
    const Project sixty = project_of(60);
    std::string json = to_json(sixty).value();
    json.insert(json.find(R"(],"mode")"), R"(,{"id":"not a number"})");
    const Project read = from_json<Project>(json).value();
    ASSERT_EQ(read.speakers.size(), max_drivers + 1);
    EXPECT_TRUE(eq_driver_record(read.speakers.back(), sixty.speakers[max_drivers]));

    const auto state = records::from_state_text<Project>(records::to_state_text(sixty).value());
    EXPECT_EQ(state.value().speakers.size(), max_drivers + 1);
}

TEST(Tables, OlderFormsAreReadButNotWritten) {
    const auto driver = from_json<Driver>(R"({"polar_offset":[true,[10]]})").value();
    EXPECT_EQ(driver.polar_offset, (PolarOffsetCorrection{true, {.depth_mm = 10.0}, {}}));
    EXPECT_THAT(to_json(driver).value(), Not(HasSubstr("polar_offset")));

    EXPECT_EQ(to_json(from_json<PoseSource>(R"("InPlace")").value()), R"("Turntable")");
    EXPECT_THAT(to_json(from_json<dsp::COR>("{}").value()).value(), Not(HasSubstr("calculation_order")));
    EXPECT_EQ(from_json<dsp::COR>(R"({"calculation_order":["Phase","Phase","Iir"]})")->effective_calculation_order(),
              dsp::standard_calculation_order);
}

TEST(Tables, WrittenForms) {
    EXPECT_EQ(to_json(CrossoverLink{.filters = {{2, CrossoverSide::Lp}, {3, CrossoverSide::Hp}}}),
              R"({"filters":[{"driver":2,"side":"Lp"},{"driver":3,"side":"Hp"}],"slope":true,"freq":true,)"
              R"("kaiser_beta":true,"causality":true,"taps":true,"values":{"type_index":0,"order":4,"freq":2500.0,)"
              R"("kaiser_beta":8.0,"causality":0.0,"n_taps":0}})");
    EXPECT_EQ(to_json(new_driver(1).lp),
              R"({"type_index":0,"freq":600.0,"order":4,"kaiser_beta":8.0,"causality":0.0,"n_taps":0})");
    EXPECT_EQ(to_json(ProjectMode{HypexFusionAmp{DeviceModel::FA252, FirPosition::Output}}),
              R"({"HypexFusionAmp":{"model":"FA252","fir_position":"Output"}})");
    EXPECT_EQ(to_json(Enclosure{}.shape), R"({"Parallelepiped":{"width_mm":250.0,"height_mm":400.0,"depth_mm":300.0,)"
                                          R"("rhomboid_angle_deg":null,"baffle_tilt_deg":null}})");
}

template <class T>
std::string error_of(std::string_view json) {
    const auto value = from_json<T>(json);
    return value ? "no error" : value.error();
}

TEST(Tables, ErrorsNameTheRecordAndTheKey) {
    const std::pair<std::string, const char*> cases[] = {
        {error_of<Project>("{}"), "missing field `n_speakers`"},
        {error_of<Project>("[]"), "invalid length 0, expected struct Project with 65 elements"},
        {error_of<Project>(R"([1,512,0,1,[],"RoomCalibration","Power",true,[],{}])"),
         "invalid length 12, expected struct Project with 65 elements"},
        {error_of<Project>(R"({"n_taps":512.0})"), "invalid type: floating point `512.0`, expected u32"},
        {error_of<ProjectMode>(R"("HypexFusionAmp")"), "invalid type: unit variant, expected struct variant"},
        {error_of<ProjectMode>(R"({"HypexFusionAmp":["FA252"]})"),
         "invalid length 1, expected struct variant ProjectMode::HypexFusionAmp with 2 elements"},
        {error_of<Driver>(R"({"uid":-1})"), "invalid value: integer `-1`, expected u64"},
        {error_of<Driver>(R"({"init_fs":-1})"), "invalid value: integer `-1`, expected usize"},
        {error_of<Driver>(R"({"gain":null})"), "invalid type: null, expected f64"},
        {error_of<Driver>(R"({"hp":[0,80,4,8]})"), "invalid length 4, expected struct HP with 6 elements"},
        {error_of<OffAxisMeasurement>("[0,0]"),
         "invalid length 3, expected struct OffAxisMeasurement with 25 elements"},
        {error_of<CrossoverFilter>("[-1]"), "invalid value: integer `-1`, expected u64"},
        {error_of<CrossoverLink>(R"({"values":{"type_index":0,"order":4}})"), "missing field `freq`"},
        {error_of<Radiator>(R"([1,"Vent"])"), "invalid length 3, expected struct Radiator with 6 elements"},
        {error_of<PoseSource>(R"("inplace")"),
         "unknown variant `inplace`, expected one of `InPlace`, `Turntable`, `CopyOfHorizontal`"},
        {error_of<EnclosureGeometry>(R"("Hexahedron")"), "invalid type: unit variant, expected newtype variant"},
        {error_of<NearFieldElement>(R"({"id":1,"kind":"Vent"})"), "missing field `label`"},
        {error_of<SoundcardCalibration>(R"(["a",""])"),
         "invalid length 2, expected struct SoundcardCalibration with 6 elements"},
    };
    for (const auto& [error, expected] : cases)
        EXPECT_THAT(error, StartsWith(expected));
}

} // namespace
} // namespace korvel::project
