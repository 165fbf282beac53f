#include "project/crossover_link.h"

#include <algorithm>

namespace korvel::project {
namespace {

bool CrossoverLink::*switch_of(LinkSetting setting) {
    switch (setting) {
    case LinkSetting::Frequency: return &CrossoverLink::freq;
    case LinkSetting::KaiserBeta: return &CrossoverLink::kaiser_beta;
    case LinkSetting::Taps: return &CrossoverLink::taps;
    case LinkSetting::Causality: return &CrossoverLink::causality;
    case LinkSetting::Slope: break;
    }
    return &CrossoverLink::slope;
}

} // namespace

bool CrossoverLink::shares(LinkSetting setting) const {
    return this->*switch_of(setting);
}

void CrossoverLink::set_shared(LinkSetting setting, bool shared) {
    this->*switch_of(setting) = shared;
}

bool CrossoverLink::contains(CrossoverFilter filter) const {
    return std::ranges::find(filters, filter) != filters.end();
}

std::size_t CrossoverLink::count(CrossoverSide side) const {
    return static_cast<std::size_t>(std::ranges::count(filters, side, &CrossoverFilter::side));
}

bool crossover_link_has_both_sides(const CrossoverLink& link) {
    return link.count(CrossoverSide::Lp) > 0 && link.count(CrossoverSide::Hp) > 0;
}

} // namespace korvel::project
