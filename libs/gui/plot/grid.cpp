#include "gui/plot/grid.h"

#include "base/format.h"
#include "base/language.h"
#include "base/numeric.h"
#include "gui/plot/axis.h"

#include <array>

namespace korvel::gui {
namespace {

constexpr int farthest_decade = 20;
constexpr double most_uniform_marks = 2000;

/// Whether a number is a tenth mark of a logarithmic axis, such as 1.5 or 2300, which one digit would misname.
bool has_two_digits(double value) {
    if (!(value > 0) || !std::isfinite(value))
        return false;
    const double digits = value / std::pow(10.0, std::floor(std::log10(value)) - 1);
    return std::abs(digits - std::round(digits)) < 1e-6 && round_to<int>(digits) % 10 != 0;
}

int leading_decade(double value) {
    return std::clamp(saturate_cast<int>(std::floor(std::log10(value) + 1e-9)), -300, 300);
}

/// The power of ten of a mark's first digit, or of its second when it has two.
int last_decade(double value) {
    return leading_decade(value) - (has_two_digits(value) ? 1 : 0);
}

int mark_decimals(double value) {
    return std::clamp(-last_decade(value), 0, farthest_decade);
}

} // namespace

std::vector<GridMark> log_axis_grid_marks(double min, double max) {
    static const auto decade_marks = [] {
        std::array<GridMark, 90> marks;
        for (int tenths = 10; tenths < 100; ++tenths)
            marks[std::size_t(tenths - 10)] = {std::log10(tenths / 10.0), tenths % 10 == 0 ? 0.1 : 0.01};
        marks.front().step = 1;
        return marks;
    }();

    std::vector<GridMark> marks;
    const int last = std::min(saturate_cast<int>(std::ceil(max)), farthest_decade);
    for (int decade = std::max(saturate_cast<int>(std::floor(min)), -farthest_decade); decade <= last; ++decade)
        for (const GridMark& mark : decade_marks)
            if (const double value = decade + mark.value; min <= value && value <= max)
                marks.push_back({value, mark.step});
    return marks;
}

double nice_step(double rough) {
    const double decade = std::pow(10.0, std::floor(std::log10(rough)));
    const double ratio = rough / decade;
    return decade * (ratio < 1.5 ? 1 : ratio < 3.5 ? 2 : ratio < 7.5 ? 5 : 10);
}

std::vector<GridMark> uniform_grid(double min, double max, double step) {
    const double first = std::ceil(min / step);
    const double count = std::ceil(max / step) - first;
    std::vector<GridMark> marks;
    for (double index = 0; index < count && count <= most_uniform_marks; ++index) {
        const double multiple = first + index;
        const double size = std::fmod(multiple, 10) == 0 ? 10 : std::fmod(multiple, 5) == 0 ? 5 : 1;
        marks.push_back({multiple * step, size * step});
    }
    return marks;
}

std::vector<GridMark> nice_step_grid(double min, double max) {
    const double step = min == max ? 1 : nice_step(std::abs(max - min) / 6);
    return uniform_grid(std::min(min, max), std::max(min, max), step);
}

std::string format_log_axis_tick(double log_hz) {
    const double exact_hz = frequency_at_axis_x(log_hz);
    const auto hz = round_to<std::int64_t>(exact_hz);
    if (hz >= 1'000'000)
        return user_format("{:.1} M", double(hz) / 1e6);
    if (hz >= 1000 && hz < 10'000 && has_two_digits(exact_hz))
        return user_format("{:.1}k", double(hz) / 1e3);
    if (hz >= 1000)
        return sformat("{}k", round_to<int>(double(hz) / 1e3));
    if (exact_hz < 1 || (exact_hz < 10 && has_two_digits(exact_hz)))
        return user_format("{:.{}}", exact_hz, mark_decimals(exact_hz));
    return sformat("{}", hz);
}

std::string format_percent_log_tick(double log_percent) {
    const double percent = std::pow(10.0, log_percent);
    if (percent < 0.01 || percent > 100)
        return user_format("{:.{}e}%", percent, has_two_digits(percent) ? 1 : 0);
    return user_format("{:.{}}%", percent, mark_decimals(percent));
}

std::string format_linear_tick(double value, double step) {
    if (std::abs(value) < step * 1e-6)
        return "0";
    if (std::abs(value) >= 1e7 || std::abs(value) < 1e-5)
        return user_format("{:.{}e}", value, std::clamp(leading_decade(std::abs(value)) - last_decade(step), 0, 15));
    return user_format("{:.{}}", value, mark_decimals(step));
}

} // namespace korvel::gui
