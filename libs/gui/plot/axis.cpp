#include "gui/plot/axis.h"

#include "base/language.h"
#include "base/numeric.h"

#include <span>

namespace korvel::gui {
namespace {

/// The distance in points at which the default grid aims to put its lines.
constexpr double default_mark_distance = 90;

/// Lines closer than the first distance are not drawn, and from the second on they have their full strength.
constexpr double faintest_distance = 7;
constexpr double clearest_distance = 28;

constexpr float unlabelled_strength = 0.5f;
constexpr float labelled_strength = 0.72f;

/// One way to label an axis evenly.
struct LabelRule {
    double step;                   ///< Marks of a smaller step get no label.
    double stride = 1;             ///< Every so many of those do.
    std::string_view leading = {}; ///< On a logarithmic axis: the multiples of a decade that do.

    bool labels(const GridMark& mark) const {
        if (mark.step < step)
            return false;
        if (leading.empty())
            return std::fmod(std::round(mark.value / step), stride) == 0;
        const int multiple = round_to<int>(std::pow(10.0, mark.value - std::floor(mark.value)));
        return leading.contains(char('0' + multiple));
    }
};

/// The ways to label the marks, the densest first.
std::vector<LabelRule> label_rules(std::span<const GridMark> marks, bool logarithmic) {
    if (logarithmic)
        return {{0.01}, {0.1}, {0.1, 1, "12357"}, {0.1, 1, "125"}, {1}, {1, 2}, {1, 5}, {1, 10}, {1, 20}};
    std::vector<double> steps;
    for (const GridMark& mark : marks)
        if (mark.step > 0 && std::find(steps.begin(), steps.end(), mark.step) == steps.end())
            steps.push_back(mark.step);
    std::sort(steps.begin(), steps.end());
    std::vector<LabelRule> rules;
    for (const double step : steps)
        for (const double stride : {1, 2, 4})
            rules.push_back({step, stride});
    return rules;
}

std::vector<GridMark> grid_marks(const Axis& axis, const PlotRange& range, float length) {
    std::vector<GridMark> marks =
        axis.grid ? axis.grid(range.min, range.max)
                  : uniform_grid(range.min, range.max,
                                 nice_step(range.span() / std::max(2.0, length / default_mark_distance)));
    std::erase_if(marks, [&](const GridMark& mark) { return !range.contains(mark.value); });
    total_sort(marks, &GridMark::value);
    return marks;
}

/// The label of each mark under a rule, or none when two of them would touch.
std::optional<std::vector<std::string>> labels_by(const LabelRule& rule, const Axis& axis,
                                                  std::span<const GridMark> marks, double points_per_unit,
                                                  const std::function<float(std::string_view)>& label_extent) {
    std::vector<std::string> labels(marks.size());
    double taken_until = -std::numeric_limits<double>::infinity();
    for (std::size_t index = 0; index < marks.size(); ++index) {
        const GridMark& mark = marks[index];
        if (!rule.labels(mark))
            continue;
        labels[index] = axis.tick ? axis.tick(mark.value) : format_linear_tick(mark.value, rule.step * rule.stride);
        const double position = (mark.value - marks.front().value) * points_per_unit;
        const double half = label_extent(labels[index]) / 2;
        if (position - half < taken_until)
            return std::nullopt;
        taken_until = position + half;
    }
    return labels;
}

float line_strength(const Axis& axis, const GridMark& mark, bool labelled, double points_per_unit) {
    if (labelled)
        return (axis.logarithmic ? mark.step >= 1 : mark.value == 0) ? 1 : labelled_strength;
    const double distance = mark.step * points_per_unit;
    const double clearness = (distance - faintest_distance) / (clearest_distance - faintest_distance);
    return unlabelled_strength * float(std::clamp(clearness, 0.0, 1.0));
}

} // namespace

Axis frequency_axis() {
    return {.title = tr("Frequency [Hz]", "Fréquence [Hz]"),
            .grid = log_axis_grid_marks,
            .tick = format_log_axis_tick,
            .logarithmic = true,
            .empty = {frequency_axis_x(20.0), frequency_axis_x(20000.0)}};
}

Axis time_axis() {
    return {.title = tr("Time [ms]", "Temps [ms]")};
}

Axis value_axis(std::string_view title) {
    return {.title = std::string(title), .grid = nice_step_grid};
}

std::vector<Tick> axis_ticks(const Axis& axis, const PlotRange& range, float length,
                             const std::function<float(std::string_view)>& label_extent) {
    const std::vector<GridMark> marks = grid_marks(axis, range, length);
    const double points_per_unit = length / range.span();

    std::vector<std::string> labels(marks.size());
    for (const LabelRule& rule : label_rules(marks, axis.logarithmic)) {
        if (auto fitting = labels_by(rule, axis, marks, points_per_unit, label_extent)) {
            labels = std::move(*fitting);
            break;
        }
    }

    std::vector<Tick> ticks;
    for (std::size_t index = 0; index < marks.size(); ++index)
        if (const float strength = line_strength(axis, marks[index], !labels[index].empty(), points_per_unit))
            ticks.push_back({marks[index].value, strength, std::move(labels[index])});
    return ticks;
}

} // namespace korvel::gui
