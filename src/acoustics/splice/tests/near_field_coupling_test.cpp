#include "acoustics/solve/element_transfer.h"
#include "acoustics/solve/solve_computation.h"
#include "acoustics/splice/coupling_elements.h"
#include "acoustics/splice/coupling_matrices.h"
#include "acoustics/splice/matching.h"
#include "acoustics/splice/near_field_coupling.h"
#include "acoustics/splice/prediction.h"
#include "acoustics/splice/splice_solves.h"
#include "dsp/signal/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

namespace korvel::acoustics {
namespace {

using project::EnclosureFace;
using project::NearFieldElement;
using project::OnFace;
using project::SpliceProject;

constexpr double pi = std::numbers::pi;
constexpr std::size_t rate = 48'000;

/// A Hann pulse of 1 ms, 10 ms into half a second: flat far beyond the bass.
Samples pulse(std::size_t length = rate / 2) {
    std::vector<double> samples(length);
    for (std::size_t i = 0; i < 48; ++i)
        samples[480 + i] = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i) / 48.0);
    return Samples(std::move(samples));
}

NearFieldElement element(std::string label, double sd_cm2, double v_mm, project::NearFieldElementKind kind) {
    NearFieldElement out;
    out.label = std::move(label);
    out.kind = kind;
    out.sd_cm2 = sd_cm2;
    out.mic_distance_mm = 5;
    out.position = OnFace{EnclosureFace::Front, 0, v_mm};
    out.sample_rate = rate;
    return out;
}

/// A box of 300 × 500 × 300 mm, its cone of 300 cm² 100 mm above the centre of the front and, with a vent, a round
/// port of 40 cm² 170 mm below it; standing on the floor when `floor_mm` is given.
SpliceProject splice(bool with_vent, std::optional<double> floor_mm = std::nullopt) {
    SpliceProject out;
    out.geometry = project::Parallelepiped{300, 500, 300, {}, {}};
    out.elements.push_back(element("Woofer", 300, 100, project::NearFieldElementKind::Driver));
    if (with_vent)
        out.elements.push_back(element("Port", 40, -170, project::NearFieldElementKind::Vent));
    if (floor_mm) {
        project::SpeakerGeometry geometry;
        const auto id = geometry.add_enclosure("Box");
        geometry.find_enclosure(id)->floor_mm = floor_mm;
        out.geometry_snapshot = project::GeometrySnapshot{geometry, id};
    }
    return out;
}

/// The splice's solve, computed once for all the tests here.
SharedTransfer solve_of(const SpliceProject& splice, bool with_floor) {
    static std::map<std::string, SharedTransfer> solved;
    const auto description = splice_solve_description(splice, *splice.geometry, with_floor);
    EXPECT_TRUE(description);
    SharedTransfer& kept = solved[enclosure_description_text(*description)];
    if (!kept) {
        SolveProgress progress;
        auto result = compute_enclosure_solve(*description, true, progress);
        EXPECT_TRUE(result);
        kept = std::make_shared<const EnclosureTransfer>(std::move(result).value());
    }
    return kept;
}

std::vector<Complex> spectrum(const Samples& samples, std::size_t n) {
    return dsp::rfft_padded(samples.span(), n);
}

double db(Complex value) {
    return 20.0 * std::log10(std::abs(value));
}

/// Close to its cone a microphone hears the cone as a baffled piston: the separated capture of a lone cone stays
/// within 2 dB of the capture through the bass, the solved field at 5 mm being a pressure per unit flow like the
/// piston's own reading.
TEST(NearFieldCoupling, ALoneConeAtFiveMillimetresReadsAsCaptured) {
    SpliceProject lone = splice(false);
    lone.elements[0].working_capture = pulse();
    const SharedTransfer solve = solve_of(lone, false);
    const auto separated = near_field_coupling(lone, lone.geometry, [&](bool) { return std::optional(solve); });
    ASSERT_TRUE(separated);
    ASSERT_TRUE((*separated)[0]);
    ASSERT_EQ((*separated)[0]->size(), lone.elements[0].working_capture.size());
    constexpr std::size_t n = 1 << 16;
    const auto raw = spectrum(lone.elements[0].working_capture, n);
    const auto kept = spectrum(*(*separated)[0], n);
    const double df = static_cast<double>(rate) / n;
    for (double f = 30.0; f <= 200.0; f *= 1.1) {
        const auto k = static_cast<std::size_t>(std::round(f / df));
        EXPECT_NEAR(db(kept[k]), db(raw[k]), 2.0) << f << " Hz";
    }

    EXPECT_FALSE(near_field_coupling(lone, lone.geometry, [](bool) { return std::optional<SharedTransfer>(); }))
        << "alone without a solve and not over a floor, the capture stays as captured";
    EXPECT_EQ(elements_left_out_of_separation(lone, lone.geometry), std::vector<std::string>{"Woofer"});
}

/// The flows of a closed-form vented box tuned to 40 Hz: the cone's falls 12 dB per octave below 40 Hz, the port's
/// is the cone's carried through the port mass against the box compliance, opposite in phase above the tuning.
std::pair<Complex, Complex> vented_flows(double f) {
    const Complex s(0.0, f / 40.0);
    const Complex cone = s * s / (s * s + s / 0.7 + 1.0);
    const Complex port = -cone / (s * s + s / 7.0 + 1.0);
    return {cone, port};
}

/// Captures made of both elements' fields at both microphones are separated into each element's own reading of its
/// flow: the cone's without the port that dominates its capture at the tuning, the port's without the cone.
TEST(NearFieldCoupling, TheConeAndThePortOfAVentedBoxAreSeparated) {
    SpliceProject vented = splice(true);
    const SharedTransfer solve = solve_of(vented, false);
    std::vector<CouplingElement> elements;
    for (std::size_t i = 0; i < 2; ++i) {
        vented.elements[i].working_capture = pulse();
        elements.push_back(*prepare_coupling_element(vented.elements[i], vented.geometry, rate));
        elements.back().element_index = i;
    }

    // Each capture is the sum of the two fields at its microphone, 10 ms late; 0.68 s of it.
    constexpr std::size_t n = 1 << 15;
    const double df = static_cast<double>(rate) / n;
    std::vector<double> freqs;
    for (std::size_t k = 1; k < n / 2; ++k)
        freqs.push_back(static_cast<double>(k) * df);
    const std::vector<CapFactors> caps(2);
    for (std::size_t r = 0; r < 2; ++r) {
        const Vec3 mic = (elements[r].centre + elements[r].normal * 0.005) * 1000.0;
        std::vector<Complex> bins(n / 2 + 1);
        for (std::size_t c = 0; c < 2; ++c) {
            const auto field = element_field_at_point(*solve, c, mic, freqs);
            ASSERT_TRUE(field);
            for (std::size_t k = 1; k < n / 2; ++k) {
                const auto [cone, port] = vented_flows(freqs[k - 1]);
                bins[k] += (*field)[k - 1] * (c == 0 ? cone : port) * std::polar(1.0, -2 * pi * freqs[k - 1] * 0.01);
            }
        }
        vented.elements[r].working_capture = Samples(dsp::irfft(std::move(bins), n));
    }

    const auto separated = near_field_coupling(vented, vented.geometry, [&](bool) { return std::optional(solve); });
    ASSERT_TRUE(separated && (*separated)[0] && (*separated)[1]);
    constexpr std::size_t m = 1 << 16;
    const double dm = static_cast<double>(rate) / m;
    const std::vector<double> at_bins = [&] {
        std::vector<double> out;
        for (std::size_t k = 1; k < 300; ++k)
            out.push_back(static_cast<double>(k) * dm);
        return out;
    }();
    const auto readings = own_readings(elements, vented.elements, caps, vented.geometry, at_bins);
    for (std::size_t r = 0; r < 2; ++r) {
        const auto kept = spectrum(*(*separated)[r], m);
        const auto raw = spectrum(vented.elements[r].working_capture, m);
        bool raw_differs = false;
        for (double f = 25.0; f <= 200.0; f *= 1.1) {
            const auto k = static_cast<std::size_t>(std::round(f / dm));
            const auto [cone, port] = vented_flows(static_cast<double>(k) * dm);
            const Complex flow = r == 0 ? cone : port;
            const Complex expected = readings[r][k - 1] * flow;
            if (r == 1 && std::abs(port) < 0.1 * std::abs(cone))
                continue; // far above the tuning the port's part is a small difference
            EXPECT_NEAR(db(kept[k]), db(expected), 1.0) << (r == 0 ? "cone " : "port ") << f << " Hz";
            raw_differs = raw_differs || std::abs(db(raw[k]) - db(expected)) > 2.0;
        }
        EXPECT_TRUE(raw_differs) << "the neighbour was heard in the capture";
    }
    EXPECT_TRUE(elements_left_out_of_separation(vented, vented.geometry).empty());
}

/// The vented box's cone and port captured 5 mm away, separated and carried to 1 m through the solve. Below the
/// baffle step the far field is their net flow's, jωρU/(4πr), with its slope below the tuning; the solved
/// field of the flows at the microphone, a far-field measurement on the captures' time reference, lies 1 m / 343 m/s
/// = 2.92 ms after the prediction. Captures read as flows are 100 U: 20 log10(400π) dB over jωρU/(4πr) at 1 m.
///
/// The captures hold their sound 100 ms after their start. The correction taken out of each capture spreads to both
/// sides of the sound it removes (it fades out above ka = 1 without changing its phase), and what it would take out
/// before a capture's first sample is left in: the missing part has an area, so the separated captures keep a flat
/// floor that the net flow, falling 24 dB per octave, meets a few hertz below the tuning. Late enough, that floor
/// lies under 2 Hz.
TEST(NearFieldCoupling, TheVentedBoxSplicedAtOneMetre) {
    SpliceProject vented = splice(true);
    vented.transfer_model = 3;
    const SharedTransfer solve = solve_of(vented, false);
    std::vector<CouplingElement> elements;
    for (std::size_t i = 0; i < 2; ++i) {
        vented.elements[i].working_capture = pulse();
        elements.push_back(*prepare_coupling_element(vented.elements[i], vented.geometry, rate));
    }
    constexpr std::size_t n = 1 << 16;
    const double df = static_cast<double>(rate) / n;
    std::vector<double> freqs;
    for (std::size_t k = 1; k < n / 2; ++k)
        freqs.push_back(static_cast<double>(k) * df);
    /// The solved field of both flows at a point, 100 ms late.
    const auto heard_at = [&](const Vec3& mic_mm) {
        std::vector<Complex> bins(n / 2 + 1);
        for (std::size_t c = 0; c < 2; ++c) {
            const auto field = element_field_at_point(*solve, c, mic_mm, freqs);
            EXPECT_TRUE(field);
            for (std::size_t k = 1; field && k < n / 2; ++k) {
                const auto [cone, port] = vented_flows(freqs[k - 1]);
                bins[k] += (*field)[k - 1] * (c == 0 ? cone : port) * std::polar(1.0, -2 * pi * freqs[k - 1] * 0.1);
            }
        }
        return dsp::irfft(std::move(bins), n);
    };
    for (std::size_t r = 0; r < 2; ++r)
        vented.elements[r].working_capture =
            Samples(heard_at((elements[r].centre + elements[r].normal * 0.005) * 1000.0));
    const auto separated = near_field_coupling(vented, vented.geometry, [&](bool) { return std::optional(solve); });
    ASSERT_TRUE(separated);
    const SpliceProject flows = project::with_separated_captures(vented, *separated);
    const PreparedPrediction prediction(flows, flows.geometry, {solve, solve});
    const dsp::ResponseCurve far = prediction.predict(false, 0.0, 0.0);
    ASSERT_EQ(far.size(), 65'537u);

    const double to_pressure_db = -20.0 * std::log10(400.0 * pi);
    const auto predicted_db = [&](double f) {
        const auto k = static_cast<std::size_t>(std::round(f * 131'072.0 / rate));
        return 20.0 * std::log10(far[k].magnitude) + to_pressure_db;
    };
    const auto net_flow_db = [&](double f) {
        const auto [cone, port] = vented_flows(f);
        return db((cone + port) / (4.0 * pi * 1.0));
    };
    for (double f = 15.0; f <= 110.0; f *= 1.12)
        EXPECT_NEAR(predicted_db(f), net_flow_db(f), 1.5) << f << " Hz";
    // Far below the tuning the two flows nearly cancel, and the cone and the port, 270 mm apart, no longer act as one
    // source: each flow is carried along its own path to the microphone, 1 m before the front. Read at the bins'
    // own frequencies: at 24 dB per octave the nearest bin would be several decibels off.
    const auto flows_along_their_paths_db = [&](double f) {
        const auto [cone, port] = vented_flows(f);
        const double k = 2 * pi * f / 343.0;
        Complex sum;
        for (std::size_t e = 0; e < 2; ++e) {
            const double r = length(Vec3{0.0, 0.0, 1.15} - elements[e].centre);
            sum += (e == 0 ? cone : port) * std::polar(1.0 / (4.0 * pi * r), -k * (r - 1.0));
        }
        return db(sum);
    };
    for (std::size_t k = 6; k * rate <= 15 * 131'072; k = k * 9 / 8 + 1) {
        const double f = static_cast<double>(k) * rate / 131'072.0;
        EXPECT_NEAR(predicted_db(f), flows_along_their_paths_db(f), 1.5) << f << " Hz";
    }
    // An octave below the tuning these flows, whose port has its losses, fall 29 dB rather than a lossless box's 24.
    EXPECT_NEAR(predicted_db(30.0) - predicted_db(15.0), net_flow_db(30.0) - net_flow_db(15.0), 1.0);

    const dsp::Signal measured = heard_at({0.0, 0.0, 1150.0});
    constexpr std::size_t m = 1 << 17;
    const auto measured_bins = dsp::rfft_padded(measured, m);
    for (double f = 15.0; f <= 300.0; f *= 1.12) {
        const auto k = static_cast<std::size_t>(std::round(f * m / rate));
        EXPECT_NEAR(predicted_db(f), db(measured_bins[k]), 1.5) << "solved at " << f << " Hz";
    }
    const auto offset_ms = auto_time_offset(far, measured, std::nullopt, 90.0, 130.0, 60.0, 150.0, rate);
    ASSERT_TRUE(offset_ms);
    EXPECT_NEAR(*offset_ms, 1000.0 / 343.0, 0.1);
}

/// Alone over a floor, a windowed capture longer than the transform keeps its length; its image in the floor is taken
/// out by the ratio of the free field to the field over the floor.
TEST(NearFieldCoupling, ALoneElementOverTheFloorLosesItsImage) {
    SpliceProject standing = splice(false, 0.0);
    standing.legacy_capture_reading = true;
    std::vector<double> windowed = pulse(1000).to_vector();
    windowed.resize(40'000, 0.0);
    standing.elements[0].working_capture = Samples(windowed);
    const SharedTransfer free_field = solve_of(standing, false);
    const SharedTransfer over_floor = solve_of(standing, true);
    const auto separated = near_field_coupling(standing, standing.geometry, [&](bool with_floor) {
        return std::optional(with_floor ? over_floor : free_field);
    });
    ASSERT_TRUE(separated && (*separated)[0]);
    const Samples& kept = *(*separated)[0];
    ASSERT_EQ(kept.size(), windowed.size());
    for (std::size_t i = 2048; i < kept.size(); ++i)
        ASSERT_EQ(kept[i], 0.0) << i;

    constexpr std::size_t n = 1 << 16;
    const double df = static_cast<double>(rate) / n;
    const auto raw = spectrum(standing.elements[0].working_capture, n);
    const auto without = spectrum(kept, n);
    const Vec3 mic{0, 100, 155};
    const std::array freqs{160 * df, 320 * df};
    const auto t0 = element_field_at_point(*free_field, 0, mic, freqs);
    const auto t1 = element_field_at_point(*over_floor, 0, mic, freqs);
    ASSERT_TRUE(t0 && t1);
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        const std::size_t k = i == 0 ? 160 : 320;
        EXPECT_NEAR(db(without[k]) - db(raw[k]), db((*t0)[i]) - db((*t1)[i]), 0.05) << freqs[i];
    }
    EXPECT_LT(db((*t0)[0]) - db((*t1)[0]), -0.05) << "the floor adds to the capture";
}

} // namespace
} // namespace korvel::acoustics
