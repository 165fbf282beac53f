#include "app/splice/splice_windows.h"

#include "app/history/snapshot.h"
#include "project/enclosures.h"
#include "project/project.h"

#include <algorithm>

namespace korvel::app {
namespace {

bool serves(const SpliceWindow& window, const project::Driver& driver) {
    return window.driver_id == driver.id && window.driver_uid == driver.uid;
}

/// Where the window's driver is in the list: at its position if it is still there, else at its only match.
std::optional<std::size_t> driver_position(const SpliceWindow& window, std::span<const project::Driver> drivers) {
    if (window.driver_index < drivers.size() && serves(window, drivers[window.driver_index]))
        return window.driver_index;
    const auto matches = [&](const project::Driver& driver) { return serves(window, driver); };
    if (std::ranges::count_if(drivers, matches) != 1)
        return std::nullopt;
    return static_cast<std::size_t>(std::ranges::find_if(drivers, matches) - drivers.begin());
}

} // namespace

SpliceWindow* SpliceWindows::find(std::size_t driver_index) {
    const auto found = std::ranges::find_if(
        windows_, [&](const auto& window) { return window->open && window->driver_index == driver_index; });
    return found == windows_.end() ? nullptr : found->get();
}

const SpliceWindow* SpliceWindows::find(std::size_t driver_index) const {
    return const_cast<SpliceWindows*>(this)->find(driver_index);
}

SpliceWindow& SpliceWindows::open(const project::Driver& driver, std::size_t driver_index) {
    if (SpliceWindow* window = find(driver_index))
        return *window;
    auto window = std::make_unique<SpliceWindow>();
    window->driver_index = driver_index;
    window->driver_id = driver.id;
    window->driver_uid = driver.uid;
    windows_.push_back(std::move(window));
    return *windows_.back();
}

void SpliceWindows::follow_drivers(std::span<const project::Driver> drivers) {
    for (const auto& window : windows_) {
        if (const auto position = driver_position(*window, drivers))
            window->driver_index = *position;
        else
            close_splice_window(*window);
    }
    drop_closed();
}

void SpliceWindows::drop_closed() {
    for (const auto& window : windows_)
        if (!window->open)
            close_splice_window(*window);
    std::erase_if(windows_, [](const auto& window) { return !window->open; });
}

void SpliceWindows::stop_driver_measurement(std::size_t index) {
    for (const auto& window : windows_)
        if (window->driver_index == index) {
            window->capture.reset();
            window->capturing_element.reset();
            window->spl_panel.close();
        }
}

void SpliceWindows::driver_removed(std::size_t index) {
    for (const auto& window : windows_) {
        if (window->driver_index == index)
            close_splice_window(*window);
        else if (window->driver_index > index)
            --window->driver_index;
    }
    drop_closed();
}

void SpliceWindows::drivers_swapped(std::size_t first, std::size_t second) {
    for (const auto& window : windows_) {
        if (window->driver_index == first)
            window->driver_index = second;
        else if (window->driver_index == second)
            window->driver_index = first;
    }
}

void SpliceWindows::project_replaced() {
    for (const auto& window : windows_)
        close_splice_window(*window);
    windows_.clear();
}

void close_splice_window(SpliceWindow& window) {
    window.open = false;
    window.capture.reset();
    window.capturing_element.reset();
    window.spl_panel.close();
}

SpliceWindow& open_splice_window(SpliceWindows& windows, const project::Project& project, std::size_t driver_index) {
    return windows.open(project.speakers.at(driver_index), driver_index);
}

project::SpliceProject& take_shown_splice(SpliceWindow& window, const project::Project& project) {
    const project::Driver& driver = project.speakers.at(window.driver_index);
    SpliceWindowState& state = window.state;
    const std::optional<project::SpliceWizardStep> stored_step =
        driver.nearfield_splice ? std::optional(driver.nearfield_splice->wizard_step) : std::nullopt;
    if (stored_step && stored_step != state.stored_step)
        state.step = *stored_step;
    state.stored_step = stored_step;
    state.splice =
        project::resolved_splice(project, driver, driver.nearfield_splice.value_or(project::SpliceProject{})).splice;
    state.splice.wizard_step = state.step;
    return state.splice;
}

void settle_shown_splice(SpliceWindow& window, const project::Project& project) {
    SpliceWindowState& state = window.state;
    state.settling = state.settled.settle(state.splice, project.speakers.at(window.driver_index), state.cache);
}

bool splice_window_open(const SpliceWindows& windows, std::size_t driver_index) {
    return windows.find(driver_index) != nullptr;
}

} // namespace korvel::app
