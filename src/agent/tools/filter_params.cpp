#include "agent/tools/filter_params.h"

#include "agent/descriptions/filter_words.h"
#include "app/filters/iir_filter_fields.h"
#include "base/unicode.h"
#include "dsp/design/iir_set.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace korvel::agent {
namespace {

using app::ReferenceResponse;
using dsp::FilterType;

constexpr std::pair<std::string_view, ReferenceResponse> reference_names[] = {
    {"on_axis", ReferenceResponse::OnAxis},
    {"onaxis", ReferenceResponse::OnAxis},
    {"listening_window", ReferenceResponse::ListeningWindow},
    {"lw", ReferenceResponse::ListeningWindow},
    {"predicted_in_room", ReferenceResponse::PredictedInRoom},
    {"pir", ReferenceResponse::PredictedInRoom},
    {"predicted_in_room_revised", ReferenceResponse::PredictedInRoomRevised},
    {"pir_r", ReferenceResponse::PredictedInRoomRevised},
};

constexpr std::pair<std::string_view, FilterType> type_nicknames[] = {
    {"ls", FilterType::LowShelf},      {"hs", FilterType::HighShelf},
    {"lr", FilterType::LinkwitzRiley}, {"linkwitz", FilterType::LinkwitzRiley},
    {"lt", FilterType::AsymLowShelf},  {"linkwitztransform", FilterType::AsymLowShelf},
    {"peak", FilterType::Peq},         {"bell", FilterType::Peq},
    {"peaking", FilterType::Peq},
};

std::optional<double> resolution_denominator(const Json& value) {
    if (!value.string())
        return value.number();
    const std::string lower = to_lower(*value.string());
    std::string_view text = trim(lower);
    if (constexpr std::string_view unit = "octave"; text.ends_with(unit))
        text = trim(text.substr(0, text.size() - unit.size()));
    return parse_double(text.starts_with("1/") ? text.substr(2) : text);
}

} // namespace

std::optional<ReferenceResponse> param_reference_curve(ParamReader& read) {
    const std::optional<std::string> text = read.text("reference");
    if (!text)
        return std::nullopt;
    const std::string word = normalized_word(*text);
    for (const auto& [name, curve] : reference_names) {
        if (name == word)
            return curve;
    }
    return read.refuse(
        fail("reference {}: on_axis, listening_window, predicted_in_room or predicted_in_room_revised.", word));
}

std::optional<std::size_t> param_smoothing(ParamReader& read, std::string_view key) {
    if (!read.given(key))
        return std::nullopt;
    const double denominator = resolution_denominator(read[key]).value_or(0.0);
    for (std::size_t i = 0; i < resolution_denominators.size(); ++i) {
        if (std::abs(denominator - resolution_denominators[i]) < 0.01)
            return i;
    }
    return read.refuse(fail(R"({}: "1/48", "1/24", "1/12", "1/6" or "1/3" (octave).)", key));
}

std::string squeezed(std::string_view name) {
    return replace_all(normalized_word(name), "_", "");
}

Result<FilterType> parse_iir_type(std::string_view name) {
    const std::string wanted = squeezed(name);
    std::vector<std::string_view> names;
    for (std::uint64_t index = 0; FilterType{index} <= FilterType::AsymHighShelf; ++index) {
        if (squeezed(names.emplace_back(dsp::filter_type_name(FilterType{index}))) == wanted)
            return FilterType{index};
    }
    for (const auto& [nickname, type] : type_nicknames) {
        if (nickname == wanted)
            return type;
    }
    return fail("Unknown IIR type {}: {}.", name, join(names, ", "));
}

void refuse_what_the_type_leaves_out(ParamReader& read, FilterType type, std::string_view which) {
    std::vector<std::string_view> keys;
    for (const app::IirNumber& number : app::iir_numbers())
        keys.push_back(number.key);
    keys.emplace_back("pass");
    std::vector<std::string_view> taken;
    std::ranges::copy_if(keys, std::back_inserter(taken),
                         [type](std::string_view key) { return app::iir_type_takes(type, key); });
    const std::string reason =
        sformat("{}the type {} takes {}.", which, dsp::filter_type_name(type), join(taken, ", "));
    for (const std::string_view key : keys) {
        if (!app::iir_type_takes(type, key))
            read.refuse_unused({key}, reason);
    }
}

Status check_driver_fir_allowed(const project::ProjectMode& mode) {
    const auto* amplifier = std::get_if<project::HypexFusionAmp>(&mode);
    if (!amplifier || amplifier->fir_position != project::FirPosition::Input)
        return {};
    return fail("In Hypex FIR IN mode the drivers have no FIR filters of their own (crossovers, corrections): only the "
                "global FIR and the drivers' IIR filters. Use the global correction (driver: \"global\") or IIR "
                "filters.");
}

} // namespace korvel::agent
