#pragma once

#include "project/limits.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace korvel::app {

class DriverCompanion;

/// Every companion that exists, in the order of their creation.
using DriverCompanions = std::vector<DriverCompanion*>;

/// Run-time state that is kept by driver position, and so has to follow the driver list. It does so while it lives.
class DriverCompanion {
public:
    explicit DriverCompanion(DriverCompanions& companions) : companions_(companions) { companions_.push_back(this); }
    DriverCompanion(const DriverCompanion&) = delete;
    DriverCompanion& operator=(const DriverCompanion&) = delete;
    virtual ~DriverCompanion() { std::erase(companions_, this); }

    /// The driver at this position is about to go, or to be replaced by undo or by another project: whatever is being
    /// captured for it must end.
    virtual void stop_driver_measurement(std::size_t) {}

    /// The drivers behind this position have moved up by one.
    virtual void driver_removed(std::size_t index) = 0;
    virtual void drivers_swapped(std::size_t first, std::size_t second) = 0;

    /// Another project, new or loaded, has been put in place.
    virtual void project_replaced() = 0;

private:
    DriverCompanions& companions_;
};

/// Takes a position out of a list that keeps its length: the rest move up, and the last is new.
template <class List>
void remove_position(List& list, std::size_t index) {
    if (index >= list.size())
        return;
    const auto position = list.begin() + static_cast<std::ptrdiff_t>(index);
    std::move(position + 1, list.end(), position);
    list.back() = typename List::value_type{};
}

/// One value for each driver position. It moves with its driver, and starts afresh with each project.
template <class T>
class PerDriver : public DriverCompanion {
public:
    using DriverCompanion::DriverCompanion;

    T& operator[](std::size_t index) { return values_.at(index); }
    const T& operator[](std::size_t index) const { return values_.at(index); }

    void driver_removed(std::size_t index) override { remove_position(values_, index); }
    void drivers_swapped(std::size_t first, std::size_t second) override { std::swap((*this)[first], (*this)[second]); }
    void project_replaced() override { values_ = std::vector<T>(project::max_drivers); }

private:
    std::vector<T> values_ = std::vector<T>(project::max_drivers);
};

} // namespace korvel::app
