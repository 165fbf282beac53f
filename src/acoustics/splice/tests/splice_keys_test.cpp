#include "acoustics/splice/splice_keys.h"

#include "acoustics/solve/solve_store.h"
#include "base/samples.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvel::acoustics {
namespace {

project::SpliceProject splice_with_cone() {
    project::SpliceProject splice;
    splice.geometry = project::Parallelepiped{};
    project::NearFieldElement cone;
    cone.label = "Cone";
    cone.sd_cm2 = 300;
    cone.raw_ir = Samples{1.0, 0.5};
    cone.position = project::OnFace{};
    splice.elements.push_back(cone);
    return splice;
}

/// A landed solve or a switched setting changes the separated captures, and with them the level step's curves.
TEST(SpliceKeys, TheLevelsFollowTheSeparation) {
    const project::SpliceProject splice = splice_with_cone();
    const std::uint64_t levels = splice_levels_key(splice);
    const std::uint64_t elements = splice_elements_key(splice);
    ++enclosure_solve_generation;
    EXPECT_NE(splice_levels_key(splice), levels);
    EXPECT_EQ(splice_elements_key(splice), elements);
    const std::uint64_t after_solve = splice_levels_key(splice);
    boundary_elements_enabled = !boundary_elements_enabled;
    EXPECT_NE(splice_levels_key(splice), after_solve);
    boundary_elements_enabled = !boundary_elements_enabled;
}

TEST(SpliceKeys, OnlyTheirInputsChangeThem) {
    const project::SpliceProject splice = splice_with_cone();
    const auto keys = [](const project::SpliceProject& s) {
        return std::array{splice_separation_key(s), splice_levels_key(s), splice_model_key(s)};
    };
    project::SpliceProject same = splice;
    same.elements[0].label = "Woofer";
    same.elements[0].manual_sync_offset_ms = -0.0;
    same.elements[0].working_capture = Samples{3.0};
    EXPECT_EQ(keys(same), keys(splice)) << "a label, a zero of the other sign, a working capture";

    project::SpliceProject gain = splice;
    gain.elements[0].level_gain_db = 3.0;
    EXPECT_EQ(splice_separation_key(gain), splice_separation_key(splice));
    EXPECT_NE(splice_levels_key(gain), splice_levels_key(splice));
    EXPECT_NE(splice_model_key(gain), splice_model_key(splice));

    project::SpliceProject recaptured = splice;
    recaptured.elements[0].raw_ir = Samples{1.0, 0.5};
    EXPECT_NE(splice_separation_key(recaptured), splice_separation_key(splice)) << "another capture";

    project::SpliceProject edged = splice;
    edged.baffle_edge = project::RoundEdge{10};
    EXPECT_EQ(splice_separation_key(edged), splice_separation_key(splice));
    EXPECT_NE(splice_model_key(edged), splice_model_key(splice));

    const Samples far(std::vector<double>(1000, 0.25));
    const auto far_key = splice_far_field_key(far.serial(), 48'000, 0, 10, std::nullopt);
    EXPECT_EQ(splice_far_field_key(Samples(far).serial(), 48'000, 0, 10, std::nullopt), far_key) << "the same buffer";
    EXPECT_NE(splice_far_field_key(far.serial(), 48'000, 0, 11, std::nullopt), far_key);
    EXPECT_NE(splice_far_field_key(far.serial(), 44'100, 0, 10, std::nullopt), far_key);
    EXPECT_NE(splice_far_field_key(far.serial(), 48'000, 0, 10, splice_model_key(splice)), far_key);
}

/// Another far-field capture is another curve, however few of its samples differ: a pulse moved by a few samples
/// along an otherwise silent capture is a new buffer, and its key is new.
TEST(SpliceKeys, TheFarFieldFollowsItsCaptureByItsBuffer) {
    const auto pulse_at = [](std::size_t at) {
        std::vector<double> samples(24'000);
        samples[at] = 1.0;
        return Samples(std::move(samples));
    };
    const Samples capture = pulse_at(144);
    const auto key = splice_far_field_key(capture.serial(), 48'000, 0, 10, std::nullopt);
    for (const std::size_t at : {143, 145, 400})
        EXPECT_NE(splice_far_field_key(pulse_at(at).serial(), 48'000, 0, 10, std::nullopt), key) << at;
}

} // namespace
} // namespace korvel::acoustics
