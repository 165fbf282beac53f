#include "dsp3/records.h"

#include "base/format.h"

#include <algorithm>
#include <cmath>

namespace korvel::dsp3 {

bool has_common_delay(const Dsp3Identity& identity) {
    const auto at_least = [&](std::uint8_t major, std::uint8_t minor) {
        return identity.protocol_major > major ||
               (identity.protocol_major == major && identity.protocol_minor >= minor);
    };
    return identity.is_224 ? at_least(1, 2) : at_least(5, 6);
}

LimiterSettings default_limiter(Dsp3Model model) {
    if (model == Dsp3Model::Dsp3_224)
        return LimiterPerOutput{};
    return LimiterShared{};
}

LimiterSettings dsp3_limiter_settings(const std::optional<HardwareBlock>& block, Dsp3Model model) {
    return block ? block->limiter : default_limiter(model);
}

namespace {

struct AttackStep {
    std::uint16_t code;
    double ms;
};

// The module's table has 90 entries, codes falling as times rise; these are the ones that are known.
constexpr std::array<AttackStep, 10> attack_table{{{10000, 0.1},
                                                   {7600, 0.2},
                                                   {5500, 0.3},
                                                   {1248, 1.0},
                                                   {141, 7.0},
                                                   {49, 18.0},
                                                   {34, 25.0},
                                                   {7, 100.0},
                                                   {2, 300.0},
                                                   {1, 400.0}}};

} // namespace

double limiter_time_from_raw(std::uint16_t code) {
    const int wanted = std::clamp<int>(code, 1, 10000);
    const AttackStep* best = &attack_table.front();
    for (const AttackStep& step : attack_table)
        if (std::abs(step.code - wanted) < std::abs(best->code - wanted))
            best = &step;
    return best->ms;
}

Dsp3Result<std::uint16_t> limiter_time_to_raw(double time_ms) {
    if (!std::isfinite(time_ms) || time_ms <= 0.0)
        return fail(Dsp3Error::invalid(sformat("attack (ms) {}", time_ms)));
    const AttackStep* best = &attack_table.front();
    for (const AttackStep& step : attack_table) // times rise, so the first of two alike is the shorter
        if (std::abs(step.ms - time_ms) < std::abs(best->ms - time_ms))
            best = &step;
    return best->code;
}

double limiter_max_power_w(Dsp3Model model) {
    return model == Dsp3Model::Dsp3_224 ? 1200.0 : 1000.0;
}

std::expected<void, std::string> check_routing(const RoutingBlock& routing) {
    for (std::size_t p = 0; p < routing.presets.size(); ++p) {
        const PresetRouting& preset = routing.presets[p];
        for (const double gain : {preset.mixer_left, preset.mixer_right, preset.mixer_sum})
            if (!(std::isfinite(gain) && std::abs(gain) <= 16.0))
                return std::unexpected(sformat("mixer gain out of range: {}", gain));
        for (std::size_t o = 0; o < preset.outputs.size(); ++o)
            if (preset.outputs[o].source == RouteSource::Unknown)
                return std::unexpected(sformat("output route {} of preset {} is unknown", o + 1, p + 1));
    }
    return {};
}

std::array<InputCode, 3> split_preset_input_codes(std::uint32_t word) {
    std::array<InputCode, 3> codes;
    for (std::size_t p = 0; p < codes.size(); ++p) {
        const auto n = static_cast<std::uint8_t>((word >> (8 * p)) & 0x0F);
        codes[p] = {n < unknown_input_code ? n : unknown_input_code, n};
    }
    return codes;
}

std::vector<std::string> health_items(Dsp3Model model, const StatusReport& status) {
    std::vector<std::string> items;
    if (status.too_hot)
        items.emplace_back("too hot: amplifiers off");
    if (status.hot)
        items.emplace_back("hot: -6 dB");
    if (status.sensor_fault)
        items.emplace_back("temperature sensor fault");
    if (status.health == 0) {
        if (items.empty())
            items.emplace_back("OK");
        return items;
    }
    const auto bit = [&](unsigned n) { return (status.health >> n) & 1U; };
    if (model == Dsp3Model::Dsp3_213) {
        if (bit(3))
            items.emplace_back("DC error");
        if (bit(4))
            items.emplace_back("power failure");
        if (bit(2))
            items.emplace_back("auxiliary supply out of range");
        if (bit(5) || bit(6))
            items.emplace_back("bus error");
        if (bit(9))
            items.emplace_back("analog clipping");
        if (bit(10))
            items.emplace_back("digital clipping");
    }
    if (items.empty())
        items.push_back(sformat("flags {:02X} {:02X}", status.health & 0xFF, status.health >> 8));
    return items;
}

} // namespace korvel::dsp3
