#include "app/state/graph_state.h"

#include "records/table.h"

namespace korvel::app {

using project::DisplayMode;
using project::GraphType;
using records::Codec;
using records::field;
using records::Of;

namespace {

/// In the order of GraphType.
constexpr std::array graphs{&DisplayModeState::frequency, &DisplayModeState::thd,     &DisplayModeState::group_delay,
                            &DisplayModeState::phase,     &DisplayModeState::impulse, &DisplayModeState::step,
                            &DisplayModeState::etc};

/// In the order of DisplayMode.
constexpr std::array modes{&GraphStateManager::fir, &GraphStateManager::iir, &GraphStateManager::firiir,
                           &GraphStateManager::speakers};

} // namespace

GraphBounds& DisplayModeState::operator[](GraphType graph) {
    return this->*graphs.at(static_cast<std::size_t>(graph));
}

const GraphBounds& DisplayModeState::operator[](GraphType graph) const {
    return this->*graphs.at(static_cast<std::size_t>(graph));
}

DisplayModeState& GraphStateManager::operator[](DisplayMode mode) {
    return this->*modes.at(static_cast<std::size_t>(mode));
}

const DisplayModeState& GraphStateManager::operator[](DisplayMode mode) const {
    return this->*modes.at(static_cast<std::size_t>(mode));
}

void GraphStateManager::reset_for_loaded_project() {
    *this = {};
}

Codec<AxisRange> describe(Of<AxisRange>) {
    return records::pair_of(&AxisRange::min, &AxisRange::max);
}

// clang-format off
Codec<GraphBounds> describe(Of<GraphBounds>) {
    using R = GraphBounds;
    return records::record<R>("GraphBounds", {
        field("saved_x", &R::saved_x),
        field("saved_y", &R::saved_y),
        field("auto_x", &R::auto_x),
        field("auto_y", &R::auto_y),
    });
}

Codec<DisplayModeState> describe(Of<DisplayModeState>) {
    using R = DisplayModeState;
    return records::record<R>("DisplayModeState", {
        field("shared_x_bounds", &R::shared_x_bounds),
        field("shared_x_bounds_temporal", &R::shared_x_bounds_temporal),
        field("frequency", &R::frequency).required(),
        field("phase", &R::phase).required(),
        field("group_delay", &R::group_delay).required(),
        field("thd", &R::thd).required(),
        field("impulse", &R::impulse).required(),
        field("step", &R::step).required(),
        field("etc", &R::etc),
    });
}

Codec<GraphStateManager> describe(Of<GraphStateManager>) {
    using R = GraphStateManager;
    return records::record<R>("GraphStateManager", {
        field("fir", &R::fir).required(),
        field("iir", &R::iir).required(),
        field("firiir", &R::firiir).required(),
        field("speakers", &R::speakers).required(),
        field("impulse_x_bounds", &R::impulse_x_bounds),
        field("step_x_bounds", &R::step_x_bounds),
    });
}

// clang-format on

} // namespace korvel::app
