#pragma once

#include "base/samples.h"
#include "records/describe.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

/// Small records that between them use everything a table can say.
namespace korvel::specimens {

enum class Side : std::uint8_t { Left, Right };
enum class Slope : std::uint32_t { Gentle, Steep };

struct Band {
    double freq_hz = 80.0;
    double strength = 1.0; ///< 0.5 when absent.
    std::uint32_t order = 4;
};

struct Named {
    std::string name; ///< Required.
};

struct Sharp {};
struct Chamfer {
    double depth_mm = 0.0;
    std::optional<double> angle_deg;
};
using Edge = std::variant<Sharp, Chamfer, Band>;

using Pair = std::pair<double, double>;

struct Box : Named {
    std::int32_t angle = 0;
    double gain = 0.0; ///< Required.
    Band low{.freq_hz = 600.0};
    std::vector<Band> bands;
    Side side = Side::Left;
    Slope slope = Slope::Gentle;
    Edge edge;
    std::optional<std::array<float, 3>> corner;
    std::vector<bool> flags;
    std::map<std::string, std::uint8_t> levels;
    Samples samples;
    std::vector<Pair> curve;
    std::vector<std::array<double, 6>> sections;
    std::vector<Samples> rows;
    struct View {
        bool is_open = false;
    } view;
    std::optional<std::uint64_t> uid; ///< Omitted when none.
    bool legacy = false;              ///< Never written.
    bool derived = false;             ///< Never read.
    int n_reads = 0;                  ///< In no table; counted by the hook.
};

records::Codec<Side> describe(records::Of<Side>);
records::Codec<Band> describe(records::Of<Band>);
records::Codec<Edge> describe(records::Of<Edge>);
records::Codec<Box> describe(records::Of<Box>);

/// A box with every written field away from its default.
Box full_box();

} // namespace korvel::specimens
