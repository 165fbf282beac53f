#include "app/project_files/loaded_ranges.h"

#include "app/drivers/driver_fields.h"
#include "app/filters/crossover_fields.h"
#include "app/filters/fir_fields.h"
#include "base/format.h"
#include "base/log.h"

#include <cmath>

namespace korvel::app {
namespace {

/// A file written by either front end opens as it was: a value is held only to what neither could have set.
ValueRange either_front_end(ValueRange window, ValueRange tool) {
    return {std::min(window.min, tool.min), std::max(window.max, tool.max)};
}

class RangeHolder {
public:
    explicit RangeHolder(project::Project& project) : project_(project) {}

    /// Applies the nearest value of the range by `apply` when `value` lies outside it.
    template <class Apply>
    void hold(std::string_view owner, std::string_view key, double value, ValueRange range, Apply apply) {
        if (range.contains(value))
            return;
        const double held = std::isnan(value) ? range.min : range.clamp(value);
        apply(held);
        std::string repair = sformat("{}: {}={:?} is out of range, using {:?}", owner, key, value, held);
        log::warn("[apply_project_data] {}", repair);
        repairs_.push_back(std::move(repair));
    }

    void drivers() {
        for (std::size_t index = 0; index < project_.speakers.size(); ++index) {
            const std::string owner = project::driver_display_name(project_, index);
            for (const DriverNumber& row : driver_numbers()) {
                hold(owner, row.key, row.value(project_.speakers[index]),
                     either_front_end(row.window_range(project_), row.tool_range(project_)),
                     [&](double held) { row.apply(project_, index, held); });
            }
            for (const project::CrossoverSide side : {project::CrossoverSide::Lp, project::CrossoverSide::Hp})
                crossover(owner, {index, side});
        }
    }

    void crossover(std::string_view owner, project::CrossoverSlot slot) {
        for (const CrossoverNumber& row : crossover_numbers()) {
            const double value = row.value(project_.speakers[slot.driver].crossover(slot.side));
            hold(owner, sformat("{}.{}", slot.side == project::CrossoverSide::Lp ? "lp" : "hp", row.key), value,
                 either_front_end(row.window_range(project_, slot), row.tool_range(project_, slot)),
                 [&](double held) { row.apply(project_, slot, held); });
        }
    }

    void firs(std::span<const FirNumber> rows, std::string_view owner) {
        for (const FirNumber& row : rows) {
            hold(owner, row.key, row.value(project_),
                 either_front_end(row.window_range(project_), row.tool_range(project_)),
                 [&](double held) { row.apply(project_, held); });
        }
    }

    std::vector<std::string> take() && { return std::move(repairs_); }

private:
    project::Project& project_;
    std::vector<std::string> repairs_;
};

} // namespace

std::vector<std::string> hold_to_edit_ranges(project::Project& project) {
    RangeHolder holder(project);
    holder.firs(project_fir_numbers(), "project");
    holder.firs(global_fir_numbers(), "global correction");
    holder.drivers();
    return std::move(holder).take();
}

} // namespace korvel::app
