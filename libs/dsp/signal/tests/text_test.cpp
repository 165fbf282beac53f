#include "base/format.h"
#include "base/unicode.h"
#include "dsp/signal/frd.h"
#include "dsp/signal/mic_calibration_text.h"
#include "dsp/signal/response_text.h"
#include "dsp/signal/tests/support/signal_fixtures.h"
#include "dsp/signal/time_amplitude_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel::dsp {
namespace {

using namespace fixtures;
using testing::StartsWith;

constexpr double fs = 48000.0;

std::string sample_lines(int count, double rate) {
    std::string text;
    for (int i = 0; i < count; ++i)
        sformat_to(text, "{} {} 0\r\n", i / rate, i);
    return text;
}

TEST(ResponseText, ReadsEachLayoutOfItsLines) {
    using Points = std::vector<FrdPoint>;
    const Points twenty_forty{{20, -3.5, 12}, {40, -3, 10}};
    const std::pair<std::string_view, Points> cases[] = {
        {"Freq(Hz) SPL(dB) Phase(deg)\n* 1 2 3\n20 -3.5 12\r\n\n40\t-3\t10\n", twenty_forty},
        {"20,-3.5,12\n40, -3, 10,\n", twenty_forty},
        {"Hz;dB;deg\n20;-3,5;12\n40;-3;10\n", twenty_forty},
        {"20\u00A0-3,5 12\n40 -3 10", twenty_forty},
        {"40 -3 10\n20 -3.5 12\n", twenty_forty},
        {"0 1 2\n20 -3.5 12\n20 -3.5 12\n40 -3 10\n", twenty_forty},
        {"20,5 -3,25 1,0\n40 -3 10\n", {{20.5, -3.25, 1}, {40, -3, 10}}},
        {"500 -3.2 45.1\n1,000.49 -3 10\n11,313 -6 0\n", {{500, -3.2, 45.1}, {1000.49, -3, 10}, {11313, -6, 0}}},
        {"1,000 -3,5 10\n2,000 -6 0\n", {{1, -3.5, 10}, {2, -6, 0}}}, // "-3,5" can only hold a decimal comma.
        {"", {}},
        {"Freq SPL Phase\n", {}},
    };
    for (const auto& [text, points] : cases)
        EXPECT_EQ(read_frequency_response_text(text), points) << text;
}

TEST(ResponseText, NamesTheFirstLineThatDoesNotRead) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Freq\n\n# note\n20 1 2\n40 1 2\n30 1 2\n",
         "line 6 (\"30 1 2\"): 30 Hz after 40 Hz, where the frequencies rise"},
        {"40 1 2\n20 1 2\n30 1 2\n", "line 3 (\"30 1 2\"): 30 Hz after 20 Hz, where the frequencies fall"},
        {"20 1 2\n20 1 3\n", "line 2 (\"20 1 3\"): 20 Hz again, with another level or phase"},
        {"20 1 2\n40 nan 2\n", "line 2 (\"40 nan 2\"): \"nan\" is not a finite number"},
        {"20 1 2\n40 x 2\nend\n", "line 2 (\"40 x 2\"): \"x\" is not a number"},
        {"20 1 2\nend\n", "line 2 (\"end\"): 1 column, where Korvel reads 3: frequency (Hz), level (dB) and phase "
                          "(degrees) of one response; save each response to a file of its own"},
        {"20 1 2 3\n", "line 1 (\"20 1 2 3\"): 4 columns, where Korvel reads 3"},
        {"20 1\n40 1\n", "line 1 (\"20 1\"): 2 columns"},
        {"20;;2\n", "line 1 (\"20;;2\"): value 2 is missing"},
        {"20 950 0\n", "line 1 (\"20 950 0\"): a level of 950 dB is not a measurement's"},
        {"-20 1 2\n", "line 1 (\"-20 1 2\"): a negative frequency"},
        {"1,000 1 2\n2,000 1 2\n", "line 1 (\"1,000 1 2\"): a comma that may part thousands or decimals"},
        {"20,5 1 2\n1,000.5 1 2\n", "line 2 (\"1,000.5 1 2\"): \"1,000.5\" is not a number"},
    };
    for (const auto& [text, refusal] : cases) {
        const auto points = read_frequency_response_text(text);
        EXPECT_THAT(points ? "" : points.error().en, StartsWith(refusal)) << text;
    }

    std::string scanner = "Hz";
    for (int angle = 0; angle < 36; ++angle)
        sformat_to(scanner, " dB{0} deg{0}", angle * 10);
    for (const double freq_hz : {500.0, 1000.49, 11313.0}) {
        sformat_to(scanner, "\n{:.2}", freq_hz);
        for (int angle = 0; angle < 36; ++angle)
            scanner += " -3.2 45.1";
    }
    EXPECT_THAT(read_frequency_response_text(replace_all(scanner, "1000.49", "1,000.49")).error().en,
                StartsWith("line 2 (\"500.00 -3.2 45.1 -3.2 45.1 -3.2 45.1 -3.2 45.1 -3.2 45.1 -3.…\"): 73 columns"));
}

TEST(ResponseText, IsRecognisedByItsFirstHundredLines) {
    const std::string rows = "20 80 0\n30 81 0\n40 82 0\n";
    EXPECT_TRUE(looks_like_frequency_response_text(rows + "1\n2\n3\n5 0 0\n"));
    EXPECT_FALSE(looks_like_frequency_response_text(rows + "1\n2\n3\n4\n5 0 0\n"));
    EXPECT_FALSE(looks_like_frequency_response_text(std::string(98, '\n') + rows));
    for (const char* commas : {"500 80 0\n1,000.5 81 0\n2,000.25 82 0\n4,000 80 0\n", "20;80,5;0\n40;81;0\n80;82,5;0\n",
                               "20, 80, 0\n40,81,0\n80 , 82, 0\n"})
        EXPECT_TRUE(looks_like_frequency_response_text(commas)) << commas;
}

TEST(ResponseText, ADenseFileWithACommentIsNotTakenForTmd) {
    std::string text = "* Measured response\n";
    for (int i = 0; i < 480; ++i)
        sformat_to(text, "{:.3} 85.0 -12.0\n", 20.0 * std::exp2(i / 48.0));
    EXPECT_TRUE(looks_like_frequency_response_text(text));
    EXPECT_FALSE(looks_like_tmd_text(text));
}

TEST(ResponseText, BecomesAnImpulseResponse) {
    std::vector<FrdPoint> one_millisecond;
    for (double f = 0; f <= fs / 2; f += 250)
        one_millisecond.push_back({f, 0, std::remainder(-0.36 * f, 360)});
    const FrdConversion converted = frd_to_impulse_response(one_millisecond, {}, fs, 5);
    EXPECT_LT(largest_difference(converted.samples, impulse_at(48 + 240, 262144)), 1e-9);
    EXPECT_NEAR(converted.phase_deg.back().value, -0.36 * converted.phase_deg.back().freq_hz, 1e-6);
    EXPECT_GT(converted.magnitude_db.front().freq_hz, 0.0);
    EXPECT_EQ(frd_to_impulse_response(std::span(one_millisecond).first(1), {}, fs, 0).samples, Signal(48000));
}

TEST(ResponseText, ItsPhaseUnwrapsAcrossHalfTurns) {
    const std::vector<FrdPoint> rows{{100, 0, 170}, {200, 0, -170}, {300, 0, -150}, {400, 0, 170}};
    const Curve phase = unwrapped_phase_deg(rows);
    ASSERT_EQ(phase.size(), rows.size());
    const double expected_deg[] = {170, 190, 210, 170};
    for (std::size_t i = 0; i < phase.size(); ++i) {
        EXPECT_EQ(phase[i].freq_hz, rows[i].freq_hz);
        EXPECT_NEAR(phase[i].value, expected_deg[i], 1e-9);
    }
    EXPECT_TRUE(unwrapped_phase_deg({}).empty());
}

TEST(TimeAmplitudeText, DerivesTheRateFromTheTimes) {
    const std::pair<double, double> cases[] = {{47800, 48000},     {47000, 47000}, {93750, 93750}, {7999.999, 8000},
                                               {384000.1, 384000}, {7000, 0},      {500000, 0},    {-48000, 0}};
    for (const auto& [written, read] : cases)
        EXPECT_NEAR(read_tmd_text(sample_lines(10, written)).value_or(ImpulseResponse{}).fs, read, 1e-6) << written;
    EXPECT_FALSE(read_tmd_text(sample_lines(9, fs) + "1 nan"));
}

TEST(TimeAmplitudeText, TellsTmdFromClio) {
    const std::string lines = sample_lines(10, fs), clio = "TIME(s) Volts dBV\n" + lines;
    EXPECT_TRUE(looks_like_tmd_text("* TMD\n" + lines));
    EXPECT_FALSE(looks_like_tmd_text(clio));
    EXPECT_TRUE(looks_like_clio_text("# export\n" + clio));
    EXPECT_FALSE(looks_like_clio_text("Freq Time\n" + clio));
    EXPECT_EQ(read_clio_text("-1 7\n" + clio).value().samples, (Signal{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(read_clio_text(lines));
}

TEST(MicCalibrationText, ReadsEveryLayoutOfALine) {
    for (const char* line :
         {"20.5 -1.5", "20.5,-1.5", "20.5\t-1.5\t12", "20.5;-1.5", "\"20.5\",\"-1.5\"", "20,5 -1,5", "20,5;-1,5"})
        EXPECT_EQ(parse_mic_calibration_text(line).value().frequency_error_pairs, (Curve{{20.5, -1.5}})) << line;
    for (const char* line :
         {"0 -1.5", "20 nan", "20", "* 20 1", "20 1 Hz", "20 1 Mag", "1e308 1", "20 1e308", "20 -201"})
        EXPECT_EQ(parse_mic_calibration_text(line).error(), "No valid calibration data found in file") << line;
}

TEST(MicCalibrationText, ReadsTheHeaderIgnoresASensitivityThatIsNotANumberAndRefusesOneBeyondAnyMicrophone) {
    const auto calibration = parse_mic_calibration_text("\"Sens Factor =-.7423dB, Gain =18dB, SERNO: «É700-1»\"\n"
                                                        "Sens Factor =nandB\nSERNO: 5\n100 1\n20 2")
                                 .value();
    EXPECT_EQ(calibration.sens_factor_db, -0.7423);
    EXPECT_EQ(calibration.serial_number, "É700-1");
    EXPECT_EQ(calibration.frequency_error_pairs, (Curve{{100, 1}, {20, 2}}));

    EXPECT_EQ(parse_mic_calibration_text("\"Sens Factor =60dB\"\n100 1").value().sens_factor_db, 60);
    for (const auto& [header, factor] : {std::pair{"Sens Factor =1e308dB", "1e308"}, {"Sens Factor =-60.5dB", "-60.5"}})
        EXPECT_EQ(parse_mic_calibration_text(sformat("{}\n100 1", header)).error(),
                  sformat("Sens Factor {} dB: a sensitivity factor lies between -60 and 60 dB", factor));
}

} // namespace
} // namespace korvel::dsp
