#pragma once

#include "base/function_ref.h"
#include "base/samples.h"
#include "base/stop_token.h"
#include "dsp/signal/types.h"
#include "engine/directivity/angles.h"
#include "project/driver.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

/// What the drivers radiate together. Only the enabled ones count, here and in the largest delay compensation.
namespace korvel::engine {

/// An impulse response, at the project's rate, and its direction.
struct AngleSum {
    AnglePair angles;
    Samples samples;
};

/// Which of the measured directions are wanted.
enum class AngleScope : std::uint8_t { All, ListeningWindow };

/// The largest delay compensation among the drivers that have measurements; 0 without one.
double max_delay_compensation_ms(std::span<const project::Driver> drivers);

/// The samples by which a driver is held back to line up with the one that has the largest compensation.
std::size_t delay_offset_samples(const project::Driver& driver, double max_compensation_ms, double fs);

/// The sum of one response of each driver, each at its delay offset; `response_of` gives null to leave one out.
dsp::Signal delayed_sum(std::span<const project::Driver> drivers, double fs,
                        FunctionRef<const Samples*(const project::Driver&)> response_of);

/// The sum of the filtered responses measured at exactly these angles; empty when there is none.
dsp::Signal sum_drivers_at_angle(std::span<const project::Driver> drivers, AnglePair angles, double fs);

/// sum_drivers_at_angle(), with each driver's share in the debug log.
dsp::Signal sum_filtered_at_angle(std::span<const project::Driver> drivers, AnglePair angles, double fs);

/// The sum in each measured direction, in ascending order; some may be empty, as all later ones are once stopped.
std::vector<AngleSum> angle_sums(std::span<const project::Driver> drivers, AngleScope scope, double fs,
                                 const StopToken& stop = {});

/// The rebuilt, unfiltered responses of one driver, in its own order.
std::vector<AngleSum> rebuilt_responses(const project::Driver& driver, AngleScope scope);

} // namespace korvel::engine
