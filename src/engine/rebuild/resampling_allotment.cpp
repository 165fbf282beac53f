#include "engine/rebuild/resampling_allotment.h"

#include "base/numeric.h"
#include "project/limits.h"

namespace korvel::engine {

std::uint64_t resampled_length(std::size_t samples, std::uint32_t fs_in, std::uint32_t fs_out) {
    if (fs_in == fs_out || fs_in == 0)
        return samples;
    return round_to<std::uint64_t>(static_cast<double>(samples) * fs_out / fs_in);
}

std::vector<std::optional<project::LeftUnresampled>> ResamplingAllotment::of_driver(std::size_t driver,
                                                                                    std::size_t measurements) const {
    std::vector<std::optional<project::LeftUnresampled>> of_driver(measurements);
    for (const UnresampledMeasurement& unresampled : left)
        if (unresampled.driver == driver && unresampled.measurement < measurements)
            of_driver[unresampled.measurement] = unresampled.left;
    return of_driver;
}

ResamplingAllotment allot_resampling(std::span<const project::Driver> drivers,
                                     std::span<const std::vector<std::size_t>> lengths, std::uint32_t rate) {
    using project::ResamplingRefusal;
    ResamplingAllotment allotment;
    for (std::size_t d = 0; d < std::min(drivers.size(), lengths.size()); ++d) {
        const std::uint32_t fs = drivers[d].init_fs;
        if (fs == rate || fs == 0)
            continue;
        for (std::size_t m = 0; m < lengths[d].size(); ++m) {
            const std::size_t samples = lengths[d][m];
            if (samples == 0)
                continue;
            const std::uint64_t resampled = resampled_length(samples, fs, rate);
            allotment.wanted += resampled;
            const auto leave = [&](ResamplingRefusal refusal) {
                allotment.left.push_back({d, m, {refusal, samples, resampled, rate}});
            };
            if (resampled > project::max_resampled_samples)
                leave(ResamplingRefusal::TooLong);
            else if (allotment.resampled + resampled > project::max_resampled_total_samples)
                leave(ResamplingRefusal::OverBudget);
            else
                allotment.resampled += resampled;
        }
    }
    return allotment;
}

} // namespace korvel::engine
