#include "dsp3/setting_fields.h"

#include "dsp3/error.h"

#include "base/format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace korvel::dsp3 {

namespace {

using enum SettingKind;

constexpr ValueRange switch_range{0, 1};
constexpr ValueRange detection_range{1, 4};
constexpr ValueRange brightness_range{0, 15};

constexpr std::array<std::string_view, 2> power_modes{"standby", "low_power"};
constexpr std::array<std::string_view, 4> standby_leds{"off", "100", "50", "25"};
constexpr std::array<std::string_view, 5> dac_filters{"short_delay_sharp", "short_delay_slow", "sharp", "slow",
                                                      "super_slow"};
constexpr std::array<std::string_view, 3> digital_inputs{"left", "right", "mono"};

constexpr std::array<Text, 2> power_mode_labels{{
    {"Standby (<0.5W)", "Veille (< 0,5 W)"},
    {"Low power (<1.5W)", "Basse consommation (< 1,5 W)"},
}};
constexpr std::array<Text, 4> standby_led_labels{
    {{"Off", "Désactivé"}, {"100 %", "100 %"}, {"50 %", "50 %"}, {"25 %", "25 %"}}};
constexpr std::array<Text, 5> dac_filter_labels{{
    {"Short delay, sharp roll-off", "Faible latence, coupure raide"},
    {"Short delay, slow roll-off", "Faible latence, coupure douce"},
    {"Sharp roll-off", "Coupure raide"},
    {"Slow roll-off", "Coupure douce"},
    {"Super-slow roll-off", "Coupure très douce"},
}};
// The module may hold the two mixer codes, which the window and the assistant do not offer.
constexpr std::array<Text, 5> digital_input_labels{{
    {"Left", "Gauche"},
    {"Right", "Droite"},
    {"Left + Right", "Gauche + Droite"},
    {"User mixer", "Mélangeur utilisateur"},
    {"Mixer off", "Mélangeur désactivé"},
}};

/// What an assistant's line says of a switch.
constexpr Text switch_words[] = {{"Disabled", "Désactivé"}, {"Enabled", "Activé"}};

constexpr ValueRange choice_range(std::span<const std::string_view> names) {
    return {0, static_cast<double>(names.size() - 1)};
}

template <class Code>
Code code_of(double value) {
    return static_cast<Code>(static_cast<std::uint8_t>(std::lround(value)));
}

std::uint8_t byte_of(double value) {
    return static_cast<std::uint8_t>(std::lround(value));
}

bool always(const DeviceSettings&) {
    return true;
}

/// A switch that is one member of the record.
template <bool DeviceSettings::*member>
constexpr SettingField switch_field(std::string_view key, Text label, std::string_view item = {}) {
    return {.key = key,
            .label = label,
            .item = item,
            .kind = Switch,
            .range = switch_range,
            .accepted = switch_range,
            .present = always,
            .value = [](const DeviceSettings& s, std::size_t) { return s.*member ? 1.0 : 0.0; },
            .apply = [](DeviceSettings& s, std::size_t, double value) { s.*member = value != 0; }};
}

/// A switch that only some models have.
template <std::optional<bool> DeviceSettings::*member>
constexpr SettingField optional_switch_field(std::string_view key, Text label, std::string_view item = {}) {
    return {.key = key,
            .label = label,
            .item = item,
            .kind = Switch,
            .range = switch_range,
            .accepted = switch_range,
            .present = [](const DeviceSettings& s) { return (s.*member).has_value(); },
            .value = [](const DeviceSettings& s, std::size_t) { return (s.*member).value_or(false) ? 1.0 : 0.0; },
            .apply = [](DeviceSettings& s, std::size_t, double value) { s.*member = value != 0; }};
}

/// A whole number that is one byte of the record.
template <std::uint8_t DeviceSettings::*member>
constexpr SettingField byte_field(std::string_view key, Text label, ValueRange range, ValueRange accepted,
                                  std::string_view unit = {}) {
    return {.key = key,
            .label = label,
            .range = range,
            .accepted = accepted,
            .unit = unit,
            .present = always,
            .value = [](const DeviceSettings& s, std::size_t) { return static_cast<double>(s.*member); },
            .apply = [](DeviceSettings& s, std::size_t, double value) { s.*member = byte_of(value); }};
}

/// A detection level, raw 0 to 3 and shown 1 to 4, not above the level `not_above` names.
template <std::uint8_t DeviceSettings::*member>
constexpr SettingField level_field(std::string_view key, Text label, std::string_view not_above = {},
                                   std::string_view not_above_rule = {}) {
    return {.key = key,
            .label = label,
            .range = detection_range,
            .accepted = detection_range,
            .not_above = not_above,
            .not_above_rule = not_above_rule,
            .present = always,
            .value = [](const DeviceSettings& s, std::size_t) { return s.*member + 1.0; },
            .apply = [](DeviceSettings& s, std::size_t, double value) { s.*member = byte_of(value - 1); }};
}

bool has_dac(const DeviceSettings& s) {
    return s.dac.has_value();
}

// The DAC's fields are read only where the module has them (`present`).
DacSettings& dac_of(DeviceSettings& s) {
    return s.dac.value();
}
const DacSettings& dac_of(const DeviceSettings& s) {
    return s.dac.value();
}

/// A whole number of the DAC's settings, which only a DSP3-213 has.
template <std::uint8_t DacSettings::*member>
SettingField dac_byte_field(std::string_view key, Text label, Text line_label, ValueRange range) {
    return {.key = key,
            .label = label,
            .line_label = line_label,
            .range = range,
            .accepted = range,
            .present = has_dac,
            .value = [](const DeviceSettings& s, std::size_t) { return static_cast<double>(dac_of(s).*member); },
            .apply = [](DeviceSettings& s, std::size_t, double value) { dac_of(s).*member = byte_of(value); }};
}

const SettingField fields[] = {
    {.key = "power_mode",
     .label = {"Shutdown power mode", "Mode d'extinction"},
     .kind = Choice,
     .range = choice_range(power_modes),
     .accepted = choice_range(power_modes),
     .names = power_modes,
     .choice_labels = power_mode_labels,
     .present = always,
     .value = [](const DeviceSettings& s, std::size_t) { return static_cast<double>(s.power_mode); },
     .apply = [](DeviceSettings& s, std::size_t, double value) { s.power_mode = code_of<PowerMode>(value); }},
    // The window and the assistant offer up to three hours; the module keeps up to four.
    byte_field<&DeviceSettings::auto_power_off_min>("auto_power_off_min", {"Off after", "Arrêt après"}, {1, 180},
                                                    {1, 240}, " min"),
    switch_field<&DeviceSettings::signal_detection>("signal_detection",
                                                    {"Activate signal detection", "Activer la détection du signal"}),
    level_field<&DeviceSettings::detection_on_level>("detection_on_level",
                                                     {"Signal detection level ON", "Niveau de détection du signal ON"}),
    level_field<&DeviceSettings::detection_off_level>(
        "detection_off_level", {"Signal detection level OFF", "Niveau de détection du signal OFF"},
        "detection_on_level", "the OFF level may not be above the ON level"),
    switch_field<&DeviceSettings::wake_on_mains>("wake_on_mains", {"Wake on line", "Réveil à la mise sous tension"}),
    {.key = "volume_offsets_db",
     .label = {"Preset volume offsets", "Décalages de volume des presets"},
     .range = {-24, 24},
     .accepted = {-24, 24},
     .decimals = 1,
     .unit = " dB",
     .count = 3,
     .present = always,
     .value = [](const DeviceSettings& s, std::size_t preset) { return s.volume_offsets_db.at(preset); },
     .apply = [](DeviceSettings& s, std::size_t preset, double value) { s.volume_offsets_db.at(preset) = value; }},
    optional_switch_field<&DeviceSettings::subin_absolute>("subin_absolute",
                                                           {"SUBIN volume is absolute", "Le volume SUBIN est absolu"}),
    byte_field<&DeviceSettings::display_brightness>(
        "display_brightness", {"Display brightness", "Luminosité de l'écran"}, brightness_range, brightness_range),
    byte_field<&DeviceSettings::display_dimmed>("display_dimmed", {"dimmed", "atténuée"}, brightness_range,
                                                brightness_range),
    {.key = "standby_led",
     .label = {"Standby LED brightness", "Luminosité de la LED de veille"},
     .kind = Choice,
     .range = choice_range(standby_leds),
     .accepted = choice_range(standby_leds),
     .names = standby_leds,
     .choice_labels = standby_led_labels,
     .present = always,
     .value = [](const DeviceSettings& s, std::size_t) { return static_cast<double>(s.standby_led); },
     .apply = [](DeviceSettings& s, std::size_t, double value) { s.standby_led = byte_of(value); }},
    {.key = "dac_filter",
     .label = {"Filter type", "Type de filtre"},
     .line_label = {"DAC filter type", "Type de filtre du DAC"},
     .kind = Choice,
     .range = choice_range(dac_filters),
     .accepted = choice_range(dac_filters),
     .names = dac_filters,
     .choice_labels = dac_filter_labels,
     .present = has_dac,
     .value = [](const DeviceSettings& s, std::size_t) { return static_cast<double>(dac_of(s).filter); },
     .apply = [](DeviceSettings& s, std::size_t, double value) { dac_of(s).filter = code_of<DacFilter>(value); }},
    dac_byte_field<&DacSettings::sound_quality>("dac_sound_quality", {"Sound quality", "Qualité sonore"},
                                                {"DAC sound quality", "Qualité sonore du DAC"}, {1, 3}),
    dac_byte_field<&DacSettings::fir_mode>("dac_fir_mode", {"FIR filter mode", "Mode du filtre FIR"},
                                           {"DAC FIR filter mode", "Mode du filtre FIR du DAC"}, {0, 7}),
    {.key = "digital_input",
     .label = {"Digital audio channel select", "Sélection du canal audio numérique"},
     .kind = Choice,
     .range = choice_range(digital_inputs),
     .accepted = choice_range(digital_inputs),
     .names = digital_inputs,
     .choice_labels = digital_input_labels,
     .present = [](const DeviceSettings& s) { return s.channel_select.has_value(); },
     .value = [](const DeviceSettings& s, std::size_t) { return static_cast<double>(s.channel_select.value()); },
     .apply = [](DeviceSettings& s, std::size_t, double value) { s.channel_select = code_of<ChannelSelect>(value); }},
    switch_field<&DeviceSettings::bridged_1_2>("bridged_1_2", {"Bridged configuration", "Configuration pontée"},
                                               "CH1/CH2"),
    optional_switch_field<&DeviceSettings::bridged_3_4>("bridged_3_4",
                                                        {"Bridged configuration", "Configuration pontée"}, "CH3/CH4"),
    {.key = "start_volume_db",
     .label = {"Volume on start", "Volume au démarrage"},
     .range = {-96, 18},
     .accepted = {-96, 18},
     .decimals = 1,
     .unit = " dB",
     .assistant = false,
     .present = [](const DeviceSettings& s) { return std::holds_alternative<StartVolumeFixed>(s.start_volume); },
     .value = [](const DeviceSettings& s, std::size_t) { return std::get<StartVolumeFixed>(s.start_volume).db; },
     .apply = [](DeviceSettings& s, std::size_t, double value) { s.start_volume = StartVolumeFixed{value}; }},
};

template <class Row>
const Row& row_with_key(std::span<const Row> rows, std::string_view key) {
    const auto row = std::ranges::find(rows, key, &Row::key);
    if (row == rows.end())
        throw std::logic_error("no DSP3 field " + std::string(key));
    return *row;
}

template <ValueRange range>
ValueRange fixed(Dsp3Model) {
    return range;
}

ValueRange power_range(Dsp3Model model) {
    return {5, limiter_max_power_w(model)};
}

double tenths(double value) {
    return std::round(value * 10.0) / 10.0;
}

/// A load's value of an output, of either form.
template <double LimiterOutput::*per_output, double LimiterLoad::*shared>
double load_value(const LimiterSettings& settings, std::size_t output) {
    if (const auto* outputs = std::get_if<LimiterPerOutput>(&settings))
        return outputs->outputs.at(output).*per_output;
    return std::get<LimiterShared>(settings).loads.at(output).*shared;
}

/// Sets a load's value, rounded to the step that the module keeps.
template <double LimiterOutput::*per_output, double LimiterLoad::*shared, int decimals>
Dsp3Status set_load_value(LimiterSettings& settings, std::size_t output, double value) {
    const double scale = std::pow(10.0, decimals);
    const double kept = std::round(value * scale) / scale;
    if (auto* outputs = std::get_if<LimiterPerOutput>(&settings))
        outputs->outputs.at(output).*per_output = kept;
    else
        std::get<LimiterShared>(settings).loads.at(output).*shared = kept;
    return {};
}

LimiterOutput& output_of(LimiterSettings& settings, std::size_t output) {
    return std::get<LimiterPerOutput>(settings).outputs.at(output);
}
const LimiterOutput& output_of(const LimiterSettings& settings, std::size_t output) {
    return std::get<LimiterPerOutput>(settings).outputs.at(output);
}

const LimiterNumber output_numbers[] = {
    {"power_w",
     "power (W)",
     {"Maximum power", "Puissance maximale"},
     " W",
     power_range,
     false,
     load_value<&LimiterOutput::power_w, &LimiterLoad::power_w>,
     set_load_value<&LimiterOutput::power_w, &LimiterLoad::power_w, 0>},
    {"impedance_ohm",
     "impedance (ohm)",
     {"Driver impedance", "Impédance du haut-parleur"},
     " Ω",
     fixed<ValueRange{1, 25}>,
     false,
     load_value<&LimiterOutput::impedance_ohm, &LimiterLoad::impedance_ohm>,
     set_load_value<&LimiterOutput::impedance_ohm, &LimiterLoad::impedance_ohm, 1>},
    {"attack_ms",
     "attack (ms)",
     {"Attack", "Attaque"},
     " ms",
     fixed<ValueRange{0.1, 400}>,
     true,
     [](const LimiterSettings& s, std::size_t output) {
         return limiter_time_from_raw(output_of(s, output).attack_code);
     },
     [](LimiterSettings& s, std::size_t output, double time_ms) -> Dsp3Status {
         auto code = limiter_time_to_raw(time_ms);
         if (!code)
             return fail(code.error());
         output_of(s, output).attack_code = *code;
         return {};
     }},
    {"decay",
     "decay",
     {"Decay", "Décroissance"},
     "",
     fixed<ValueRange{5, 23}>,
     true,
     [](const LimiterSettings& s, std::size_t output) { return static_cast<double>(output_of(s, output).decay); },
     [](LimiterSettings& s, std::size_t output, double decay) -> Dsp3Status {
         output_of(s, output).decay = byte_of(decay);
         return {};
     }},
};

const LimiterNumber timing_numbers[] = {
    {"attack_ms",
     "attack (ms)",
     {"Attack", "Attaque"},
     " ms",
     fixed<ValueRange{0.3, 999.9}>,
     false,
     [](const LimiterSettings& s, std::size_t) { return std::get<LimiterShared>(s).attack_ms; },
     [](LimiterSettings& s, std::size_t, double time_ms) -> Dsp3Status {
         std::get<LimiterShared>(s).attack_ms = tenths(time_ms);
         return {};
     }},
    {"release_ms",
     "release (ms)",
     {"Release", "Relâchement"},
     " ms",
     fixed<ValueRange{5, 99.9}>,
     false,
     [](const LimiterSettings& s, std::size_t) { return std::get<LimiterShared>(s).release_ms; },
     [](LimiterSettings& s, std::size_t, double time_ms) -> Dsp3Status {
         std::get<LimiterShared>(s).release_ms = tenths(time_ms);
         return {};
     }},
};

} // namespace

std::span<const SettingField> setting_fields() {
    return fields;
}

const SettingField& setting_field(std::string_view key) {
    return row_with_key(setting_fields(), key);
}

Text line_label(const SettingField& field) {
    return *field.line_label.en != '\0' ? field.line_label : field.label;
}

std::string choice_text(const SettingField& field, std::size_t code) {
    if (code < field.choice_labels.size())
        return std::string(tr(field.choice_labels[code]));
    return trf("Unknown ({})", "Inconnu ({})", code);
}

std::string value_text(const SettingField& field, const DeviceSettings& settings, std::size_t index) {
    const double value = field.value(settings, index);
    switch (field.kind) {
    case Choice: return choice_text(field, static_cast<std::size_t>(std::lround(value)));
    case Switch: {
        const std::string_view words = tr(switch_words[value != 0 ? 1 : 0]);
        return field.item.empty() ? std::string(words) : sformat("{} {}", field.item, words);
    }
    case Number: break;
    }
    return sformat("{:.{}}{}", value, field.decimals, field.unit);
}

double rounded(const SettingField& field, double value) {
    const double scale = std::pow(10.0, field.decimals);
    return std::round(value * scale) / scale;
}

ValueRange offered_range(const SettingField& field, const DeviceSettings& settings) {
    // Where the other field's value lies outside this one's range, the nearest end of the range is all that is offered.
    ValueRange offered = field.range;
    if (!field.not_above.empty())
        offered.max = std::clamp(setting_field(field.not_above).value(settings, 0), offered.min, offered.max);
    for (const SettingField& below : setting_fields())
        if (below.not_above == field.key)
            offered.min = std::clamp(below.value(settings, 0), offered.min, offered.max);
    return offered;
}

std::optional<std::string> order_refusal(const SettingField& field, const DeviceSettings& settings) {
    if (field.not_above.empty())
        return std::nullopt;
    const SettingField& above = setting_field(field.not_above);
    const double value = field.value(settings, 0);
    const double bound = above.value(settings, 0);
    if (value <= bound)
        return std::nullopt;
    return sformat("{} {} is above {} {}: {}.", field.key, value, above.key, bound, field.not_above_rule);
}

std::optional<std::string> order_refusal(const DeviceSettings& settings) {
    for (const SettingField& field : setting_fields())
        if (auto refused = order_refusal(field, settings))
            return refused;
    return std::nullopt;
}

std::span<const LimiterNumber> limiter_output_numbers() {
    return output_numbers;
}

std::span<const LimiterNumber> limiter_timing_numbers() {
    return timing_numbers;
}

const LimiterNumber& limiter_output_number(std::string_view key) {
    return row_with_key(limiter_output_numbers(), key);
}

const LimiterNumber& limiter_timing_number(std::string_view key) {
    return row_with_key(limiter_timing_numbers(), key);
}

Dsp3Status check_limiter(const LimiterSettings& settings, Dsp3Model model) {
    const bool per_output = std::holds_alternative<LimiterPerOutput>(settings);
    const std::size_t outputs = per_output ? std::get<LimiterPerOutput>(settings).outputs.size()
                                           : std::get<LimiterShared>(settings).loads.size();
    for (std::size_t output = 0; output < outputs; ++output) {
        for (const LimiterNumber& number : limiter_output_numbers()) {
            // The attack is stored as a code, checked below; its time always lies within the table.
            if ((number.per_output_only && !per_output) || number.key == "attack_ms")
                continue;
            if (const double value = number.value(settings, output); !number.range(model).contains(value))
                return fail(Dsp3Error::out_of_range(number.what, value));
        }
        if (per_output) {
            const std::uint16_t code = output_of(settings, output).attack_code;
            if (code < 1 || code > 10000)
                return fail(Dsp3Error::out_of_range("attack code", code));
        }
    }
    if (!per_output)
        for (const LimiterNumber& number : limiter_timing_numbers())
            if (const double time_ms = number.value(settings, 0); !(std::isfinite(time_ms) && time_ms > 0.0))
                return fail(Dsp3Error::out_of_range(number.what, time_ms));
    return {};
}

} // namespace korvel::dsp3
