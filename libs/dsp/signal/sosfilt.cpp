#include "dsp/signal/sosfilt.h"

#include "base/parallel.h"

#include <pmmintrin.h>

#include <algorithm>
#include <array>

namespace korvel::dsp {
namespace {

/// Flushes values below 1e-308 to zero for a scope. A decaying tail would linger among them, a hundred times slower.
class DenormalsFlushed {
public:
    DenormalsFlushed() { _mm_setcsr(previous_ | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON); }
    DenormalsFlushed(const DenormalsFlushed&) = delete;
    DenormalsFlushed& operator=(const DenormalsFlushed&) = delete;
    ~DenormalsFlushed() { _mm_setcsr(previous_); }

private:
    unsigned previous_ = _mm_getcsr();
};

/// The memory of one section in direct form I, for one signal or for a vector of them.
template <class Value>
struct History {
    Value x1{}, x2{}, y1{}, y2{};

    [[gnu::always_inline]] void filter(Value& sample, const BiquadCoeffs& c) {
        const Value y = c.b0 * sample + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = sample;
        y2 = y1;
        y1 = y;
        sample = y;
    }
};

/// Several sections in one pass: each waits on its own last output, and the processor overlaps those waits.
template <std::size_t Count>
void filter_group(std::span<double> signal, CascadeView sections) {
    std::array<BiquadCoeffs, Count> coeffs;
    std::ranges::transform(sections.first(Count), coeffs.begin(), normalized);
    std::array<History<double>, Count> histories;
    for (double& sample : signal) {
        double value = sample;
#pragma GCC unroll 4
        for (std::size_t k = 0; k < Count; ++k)
            histories[k].filter(value, coeffs[k]);
        sample = value;
    }
}

constexpr std::size_t lanes = 8;
constexpr std::size_t block_rows = 256;

using Quad [[gnu::vector_size(32)]] = double;

/// One sample of each of eight signals.
struct alignas(32) Row {
    Quad halves[2];
};

struct alignas(32) RowHistory {
    History<Quad> halves[2];
};

[[gnu::always_inline]] inline void filter_rows(std::span<Row> rows, CascadeView sections, RowHistory* histories) {
    for (const BiquadCoeffs section : sections) {
        History<Quad> low = histories->halves[0];
        History<Quad> high = histories->halves[1];
        for (Row& row : rows) {
            low.filter(row.halves[0], section);
            high.filter(row.halves[1], section);
        }
        *histories++ = {{low, high}};
    }
}

[[gnu::target("avx")]] void filter_rows_avx(std::span<Row> rows, CascadeView sections, RowHistory* histories) {
    filter_rows(rows, sections, histories);
}

/// Filters up to eight signals side by side through normalised sections.
void biquad_cascade_eight_lanes(std::span<Signal> signals, CascadeView sections) {
    if (std::ranges::count_if(signals, [](const Signal& signal) { return !signal.empty(); }) <= 3) {
        for (Signal& signal : signals)
            sosfilt_in_place(signal, sections);
        return;
    }
    const DenormalsFlushed flushed;
    const std::size_t longest = std::ranges::max_element(signals, {}, &Signal::size)->size();
    std::vector<RowHistory> histories(sections.size());
    std::vector<Row> rows(block_rows);
    for (std::size_t first = 0; first < longest; first += block_rows) {
        const auto for_each_sample = [&](auto visit) {
            for (std::size_t lane = 0; lane < signals.size(); ++lane)
                for (std::size_t i = first; i < std::min(first + block_rows, signals[lane].size()); ++i)
                    visit(signals[lane][i], rows[i - first].halves[lane / 4], lane % 4);
        };
        std::ranges::fill(rows, Row{});
        for_each_sample([](double sample, Quad& quad, std::size_t slot) { quad[slot] = sample; });
        if (__builtin_cpu_supports("avx"))
            filter_rows_avx(rows, sections, histories.data());
        else
            filter_rows(rows, sections, histories.data());
        for_each_sample([](double& sample, const Quad& quad, std::size_t slot) { sample = quad[slot]; });
    }
}

} // namespace

Signal sosfilt(SignalView signal, CascadeView sections) {
    Signal filtered(signal.begin(), signal.end());
    sosfilt_in_place(filtered, sections);
    return filtered;
}

void sosfilt_in_place(std::span<double> signal, CascadeView sections) {
    constexpr std::array group_filters{filter_group<1>, filter_group<2>, filter_group<3>, filter_group<4>};
    const DenormalsFlushed flushed;
    while (!sections.empty()) {
        const std::size_t count = std::min(sections.size(), group_filters.size());
        group_filters[count - 1](signal, sections);
        sections = sections.subspan(count);
    }
}

void sosfilt_batch(std::span<Signal> signals, CascadeView sections) {
    if (sections.empty())
        return;
    Cascade normalised(sections.size());
    std::ranges::transform(sections, normalised.begin(), normalized);
    parallel_for((signals.size() + lanes - 1) / lanes, [&](std::size_t chunk) {
        const std::span<Signal> rest = signals.subspan(chunk * lanes);
        biquad_cascade_eight_lanes(rest.first(std::min(rest.size(), lanes)), normalised);
    });
}

} // namespace korvel::dsp
