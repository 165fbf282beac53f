#include "agent/tests/support/assistant_app.h"
#include "app/distortion_ir.h"
#include "app/filters/auto_eq_rules.h"
#include "app/filters/subject.h"
#include "app/history/undo.h"
#include "app/measurements/measurement_list.h"
#include "app/measurements/sweep_rules.h"
#include "app/rotation_table/table_settings.h"
#include "app/splice/splice_edits.h"
#include "app/tests/support/splice_at_once.h"
#include "engine/tests/support/loudspeakers.h"
#include "project/tables.h"
#include "records/compare.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <numbers>

/// Every pair of ends that a tool sets: what keeps it in order is the rule that its window pushes the other end by.
namespace korvel::agent {
namespace {

using project::Project;

/// One pair as a tool sets it.
struct ToolPair {
    std::string_view tool;
    /// The arguments around the ends given, such as `{"driver": 1, KEYS}`.
    std::string_view around;
    std::string_view low_key;
    std::string_view high_key;
    std::string_view unit;
    /// What a refusal begins with before the rule's text.
    std::string_view refusal_lead;
    std::function<app::OrderedEnds(const Project&)> rule;
    /// The values tried, within what the tool takes of each end.
    std::function<app::ValueRange(const Project&)> tried;
    std::function<std::pair<double, double>(const AssistantApp&)> ends;
    bool whole = false; ///< The ends are whole numbers: the value tried within the gap of another is rounded up.
    bool report_follows = false; ///< The refusal is followed by the tool's report of the settings.
    /// The refusal of a high end given out of order, where the tool words it by the end's own range.
    std::function<std::string(double low, double high)> high_end_refusal;
};

const project::Driver& woofer(const Project& project) {
    return project.speakers[0];
}

const project::SpliceProject& splice(const Project& project) {
    return *woofer(project).nearfield_splice;
}

const dsp::AutoEqParams& auto_eq(const Project& project) {
    return woofer(project).auto_eq.params;
}

template <const app::OrderedEnds& ends>
app::OrderedEnds fixed(const Project&) {
    return ends;
}

template <const app::OrderedEnds& ends>
app::ValueRange low_bounds(const Project&) {
    return ends.low_bounds;
}

app::ValueRange far_field_span(const Project& project) {
    return {0.0, app::ir_length_ms(woofer(project))};
}

app::ValueRange ir_span(const Project& project) {
    return {0.0, app::ir_length_ms(woofer(project))};
}

app::ValueRange element_span(const Project& project) {
    return {0.0, app::element_capture_length_ms(splice(project).elements.at(0))};
}

app::OrderedEnds driver_sweep_ends(const Project&) {
    return app::sweep_frequency_ends(app::sweep_start_range_hz, app::sweep_top_hz(48'000));
}

/// A driver's sweep end runs from half an octave above the start to 1/48 octave below Nyquist, at 48 kHz.
std::string driver_sweep_end_refusal(double start_hz, double end_hz) {
    return sformat("sweep_end_hz {}: 0 (auto, near Nyquist), or from {:.0} Hz (half an octave above the start) to "
                   "{:.0} Hz.",
                   end_hz, std::numbers::sqrt2 * start_hz, 24'000 / 1.0145);
}

const ToolPair tool_pairs[] = {
    {"set_auto_eq", R"({{"driver": 1, {}}})", "q_min", "q_max", "", "", fixed<app::auto_eq_q_ends>,
     low_bounds<app::auto_eq_q_ends>,
     [](const AssistantApp& a) {
         const Project& p = a.project;
         return std::pair{auto_eq(p).q_min, auto_eq(p).q_max};
     }},
    {"set_auto_eq", R"({{"driver": 1, {}}})", "freq_min_hz", "freq_max_hz", " Hz", "",
     fixed<app::auto_eq_frequency_ends>, low_bounds<app::auto_eq_frequency_ends>,
     [](const AssistantApp& a) {
         const Project& p = a.project;
         return std::pair{auto_eq(p).freq_min, auto_eq(p).freq_max};
     }},
    {"set_auto_eq", R"({{"driver": 1, {}}})", "loss_min_hz", "loss_max_hz", " Hz", "",
     fixed<app::auto_eq_frequency_ends>, low_bounds<app::auto_eq_frequency_ends>,
     [](const AssistantApp& a) {
         const Project& p = a.project;
         return std::pair{auto_eq(p).loss_min_f, auto_eq(p).loss_max_f};
     }},
    {"set_nearfield_splice", R"({{"driver": 1, {}}})", "level_match_low_hz", "level_match_high_hz", " Hz", "",
     fixed<app::level_match_ends>, low_bounds<app::level_match_ends>,
     [](const AssistantApp& a) {
         const Project& p = a.project;
         return std::pair{splice(p).level_match_low_hz, splice(p).level_match_high_hz};
     }},
    {"set_nearfield_splice", R"({{"driver": 1, {}}})", "far_field_window_start_ms", "far_field_window_stop_ms", " ms",
     "", [](const Project& p) { return app::time_window_ends(far_field_span(p)); }, far_field_span,
     [](const AssistantApp& a) {
         const Project& p = a.project;
         return std::pair{splice(p).far_field_window_start_ms, splice(p).far_field_window_stop_ms};
     }},
    {"set_nearfield_splice", R"({{"driver": 1, "elements": [{{"id": 0, {}}}]}})", "window_start_ms", "window_stop_ms",
     " ms", "Element 0: ", [](const Project& p) { return app::element_window_ends(splice(p).elements.at(0)); },
     element_span,
     [](const AssistantApp& a) {
         const Project& p = a.project;
         const project::NearFieldElement& element = splice(p).elements.at(0);
         return std::pair{element.window_start_ms, element.window_stop_ms};
     }},
    {"set_measurement_settings", R"({{"driver": 1, {}}})", "window_start_ms", "window_stop_ms", " ms", "",
     [](const Project& p) { return app::ir_window_ends(woofer(p)); }, ir_span,
     [](const AssistantApp& a) {
         const Project& p = a.project;
         return std::pair{woofer(p).window_start_ms, woofer(p).window_stop_ms};
     }},
    {"set_measurement_settings", R"({{"driver": 1, "harmonic_window": {{{}}}}})", "start_ms", "stop_ms", " ms", "",
     fixed<app::harmonic_window_ends>, low_bounds<app::harmonic_window_ends>,
     [](const AssistantApp& a) {
         const Project& p = a.project;
         return std::pair{woofer(p).harmonic_window.start_ms, woofer(p).harmonic_window.stop_ms};
     }},
    {"set_measurement_settings", R"({{"driver": 1, {}}})", "sweep_start_hz", "sweep_end_hz", " Hz",
     "The sweep's end lies at least half an octave above its start: ", driver_sweep_ends,
     [](const Project&) { return app::sweep_start_range_hz; },
     [](const AssistantApp& a) {
         const project::SweepParameters& sweep = woofer(a.project).sweep_params;
         return std::pair{sweep.start_freq, app::played_sweep_end_hz(sweep, a.settings.audio_settings.sample_rate)};
     },
     false, false, driver_sweep_end_refusal},
    {"set_audio_setup", R"({{{}}})", "sweep_start_hz", "sweep_end_hz", " Hz",
     "The sweep's end lies at least half an octave above its start: ",
     [](const Project&) { return app::default_sweep_frequency_ends(); },
     [](const Project&) { return app::default_sweep_start_range_hz; },
     [](const AssistantApp& a) {
         const project::AudioSettings& audio = a.settings.audio_settings;
         return std::pair{audio.default_sweep_start_freq,
                          app::sweep_end_below_hz(audio.default_sweep_end_freq,
                                                  app::default_sweep_frequency_ends().high_bounds.max)};
     },
     false, true},
    {"set_turntable", R"({{{}}})", "tic_min", "tic_max", "", "", fixed<app::tic_range_ends>,
     [](const Project&) {
         return app::ValueRange{-200'000, 200'000};
     },
     [](const AssistantApp& a) {
         return std::pair<double, double>{a.settings.rotation_table_tic_min, a.settings.rotation_table_tic_max};
     },
     true},
};

/// A measured woofer with a near-field splice of one captured cone.
struct RangePairs : testing::Test, AssistantApp {
    RangePairs() {
        settings.nearfield_boundary_elements = false;
        Project opened = engine::fixtures::loudspeaker({engine::fixtures::driver_at(0)});
        project::SpliceProject& splice = app::start_nearfield_splice(opened.speakers[0]);
        const std::uint32_t id = app::add_splice_element(splice, project::NearFieldElementKind::Driver);
        project::NearFieldElement& cone = splice.elements.at(id);
        cone.raw_ir = Samples(engine::fixtures::pulse(100));
        cone.sample_rate = 48'000;
        cone.sweep_level_db = -10.0;
        app::set_element_window(cone, 0.0, app::element_capture_length_ms(cone));
        splice.far_field_window_stop_ms = 10.0;
        opened.speakers[0].sweep_params.end_freq = 20'000.0;
        open(std::move(opened));
    }
};

/// The refusal as the rule words it, for the ends that the call would leave, naming them as the tool does.
std::string refusal_for(const ToolPair& pair, const app::OrderedEnds& rule, double low, double high) {
    const bool nested = pair.around.find("harmonic_window") != std::string_view::npos;
    const std::string low_name = nested ? sformat("harmonic_window.{}", pair.low_key) : std::string(pair.low_key);
    const std::string high_name = nested ? sformat("harmonic_window.{}", pair.high_key) : std::string(pair.high_key);
    return std::string(pair.refusal_lead) + rule.refusal(low_name, low, high_name, high, pair.unit);
}

/// Each pair, given both ends or one, across its whole range: a call that would leave it reversed or narrower than
/// its rule allows is refused with both values and changes nothing; any other leaves exactly what was given.
TEST_F(RangePairs, EveryToolRefusesAReversedOrEmptyPairNamingBothValues) {
    for (const ToolPair& pair : tool_pairs) {
        SCOPED_TRACE(sformat("{} {}/{}", pair.tool, pair.low_key, pair.high_key));
        const app::ValueRange tried = pair.tried(project);
        const app::OrderedEnds rule = pair.rule(project);
        const double mid = (tried.min + tried.max) / 2;
        const double past_mid = (mid + rule.least_high(mid)) / 2;
        const double within_gap = pair.whole ? std::ceil(past_mid) : past_mid;
        const double values[] = {tried.min, mid, within_gap, tried.max};
        std::size_t refusals = 0, edits = 0;
        for (const std::optional<double> low :
             {std::optional<double>{}, std::optional(values[0]), std::optional(values[1]), std::optional(values[2]),
              std::optional(values[3])})
            for (const std::optional<double> high :
                 {std::optional<double>{}, std::optional(values[0]), std::optional(values[1]), std::optional(values[2]),
                  std::optional(values[3])}) {
                if (!low && !high)
                    continue;
                std::string keys;
                if (low)
                    keys += sformat(R"("{}": {})", pair.low_key, *low);
                if (high)
                    keys += sformat(R"({}"{}": {})", low ? ", " : "", pair.high_key, *high);
                const std::string arguments = fill_pattern(pair.around, {keys});
                SCOPED_TRACE(arguments);
                const auto [low_before, high_before] = pair.ends(*this);
                const double resulting_low = low.value_or(low_before);
                const double resulting_high = high.value_or(high_before);
                if (std::pair(resulting_low, resulting_high) == std::pair(low_before, high_before))
                    continue; // Refused as no change, which other tests see to.
                const Project before = project;
                const std::size_t steps = history.undo_steps();
                const Reply reply = call(pair.tool, arguments);
                run_until_at_rest();
                if (rule.hold(resulting_low, resulting_high)) {
                    ++edits;
                    ASSERT_TRUE(reply) << reply.error();
                    EXPECT_EQ(pair.ends(*this), std::pair(resulting_low, resulting_high));
                } else {
                    ++refusals;
                    ASSERT_FALSE(reply);
                    const std::string refusal = high && pair.high_end_refusal
                                                    ? pair.high_end_refusal(resulting_low, resulting_high)
                                                    : refusal_for(pair, rule, resulting_low, resulting_high);
                    if (pair.report_follows)
                        EXPECT_THAT(reply.error(), testing::StartsWith(refusal + "\n\n"));
                    else
                        EXPECT_EQ(reply.error(), refusal);
                    EXPECT_TRUE(records::equal(project, before, {.nan_equal = true, .buffers_by_content = true}));
                    EXPECT_EQ(pair.ends(*this), std::pair(low_before, high_before));
                    EXPECT_EQ(history.undo_steps(), steps);
                }
            }
        EXPECT_GT(refusals, 0u);
        EXPECT_GT(edits, 0u);
    }
}

} // namespace
} // namespace korvel::agent
