#include "io/hfd/biquad_slot.h"

#include "dsp/design/peq_q.h"

#include <array>

namespace korvel::io {
namespace {

using dsp::FilterType;

constexpr double fallback_q = 0.7071;
constexpr const char* no_shelf = "stUnknown";

/// The Q of the analogue pole pair whose image the section's poles are.
double pole_q(const dsp::SecondOrderSection& section) {
    const double discriminant = section.a1 * section.a1 - 4.0 * section.a2;
    if (discriminant >= 0.0)
        return fallback_q;
    const dsp::Complex pole = std::log(dsp::Complex(-section.a1, std::sqrt(-discriminant)) / 2.0);
    const double q = std::abs(pole) / (-2.0 * pole.real());
    return q > 0.0 && q < 100.0 ? q : fallback_q;
}

std::string crossover_type(const dsp::IIRFilter& filter, const dsp::SecondOrderSection& section) {
    const bool first_order = std::abs(section.b2) < 1e-10 && std::abs(section.a2) < 1e-10;
    return sformat("ft{}Pass{}", filter.pass_type == dsp::PassType::HighPass ? "High" : "Low", first_order ? 1 : 2);
}

void hfd_filter_elements(XmlElement slot, const dsp::IIRFilter& filter, const dsp::SecondOrderSection& section) {
    const auto set = [&](const std::string& type, const char* shelf,
                         std::initializer_list<std::pair<const char*, double>> values) {
        set_child_value(slot, "filtertype", type);
        set_child_value(slot, "shelfhl", shelf);
        set_child_value(slot, "f1", sformat("{}", filter.freq));
        for (const auto& [name, value] : values)
            set_child_value(slot, name, sformat("{}", value));
    };
    const bool low = filter.filter_type == FilterType::LowShelf || filter.filter_type == FilterType::AsymLowShelf;
    const char* shelf = low ? "stLowShelf" : "stHighShelf";
    switch (filter.filter_type) {
    case FilterType::Peq:
        return set(
            "ftBoostCut", no_shelf,
            {{"gain", filter.gain_db}, {"q1", dsp::convert_peq_q(dsp::QConvention::Peak, filter.q, filter.gain_db)}});
    case FilterType::LowShelf:
    case FilterType::HighShelf: return set("ftShelf2", shelf, {{"gain", filter.gain_db}, {"q1", filter.q}});
    case FilterType::Allpass2: return set("ftAllPass2", no_shelf, {{"q1", filter.q}});
    case FilterType::Allpass1: return set("ftAllPass1", no_shelf, {});
    case FilterType::AsymLowShelf:
    case FilterType::AsymHighShelf:
        return set("ftAsymShelf", shelf, {{"q1", filter.q}, {"f2", filter.freq2}, {"q2", filter.q2}, {"gain", 0.0}});
    default: return set(crossover_type(filter, section), no_shelf, {{"q1", pole_q(section)}});
    }
}

void set_coefficients(XmlElement slot, const std::array<double, 5>& values) {
    constexpr std::array names{"b0", "b1", "b2", "a1", "a2"};
    for (std::size_t i = 0; i < names.size(); ++i)
        set_child_value(slot, names[i], sformat("{}", static_cast<float>(values[i])));
}

} // namespace

void fill_biquad_slot(XmlElement slot, const dsp::IIRFilter& filter, const dsp::SecondOrderSection& section) {
    set_attribute(slot, "enabled", "true");
    hfd_filter_elements(slot, filter, section);
    // HFD adds its feedback terms where the Cookbook subtracts them. The coefficients come last, so that a slot
    // without them gets them after its parameters.
    set_coefficients(slot, {section.b0, section.b1, section.b2, -section.a1, -section.a2});
}

void clear_biquad_slot(XmlElement slot) {
    set_attribute(slot, "enabled", "false");
    set_coefficients(slot, {1.0, 0.0, 0.0, 0.0, 0.0});
    set_child_value(slot, "filtertype", "ftUnity");
    set_child_value(slot, "shelfhl", no_shelf);
}

} // namespace korvel::io
