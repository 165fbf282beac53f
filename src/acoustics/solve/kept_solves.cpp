#include "acoustics/solve/kept_solves.h"

#include "base/files.h"
#include "base/folders.h"
#include "base/format.h"
#include "base/hash.h"
#include "project/file/cache_files.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

namespace korvel::acoustics {
namespace {

namespace fs = std::filesystem;

constexpr int kept_format = 1;
constexpr std::string_view solver_version = "ea504f8e10250825";
constexpr int compression_level = 3;
/// No kept solve comes near this; a frame that claims more is not ours.
constexpr std::uint64_t largest_payload_bytes = std::uint64_t{1} << 34;

class Words {
public:
    void word(std::uint64_t value) {
        char bytes[8];
        std::memcpy(bytes, &value, 8);
        out_.append(bytes, 8);
    }
    void number(double value) { word(std::bit_cast<std::uint64_t>(value)); }
    void point(const Vec3& p) { number(p.x), number(p.y), number(p.z); }
    void values(const std::vector<Complex>& list) {
        word(list.size());
        for (const Complex& value : list)
            number(value.real()), number(value.imag());
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

/// Reads words, each checked against what remains.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::uint64_t> word() {
        if (bytes_.size() < 8)
            return std::nullopt;
        std::uint64_t value;
        std::memcpy(&value, bytes_.data(), 8);
        bytes_.remove_prefix(8);
        return value;
    }
    std::optional<double> number() {
        const auto value = word();
        return value ? std::optional(std::bit_cast<double>(*value)) : std::nullopt;
    }
    std::optional<bool> flag() {
        const auto value = word();
        return value && *value <= 1 ? std::optional(*value == 1) : std::nullopt;
    }
    std::optional<Vec3> point() {
        const auto x = number(), y = number(), z = number();
        return x && y && z ? std::optional(Vec3{*x, *y, *z}) : std::nullopt;
    }
    /// A list count whose items of so many words each fit in what remains.
    std::optional<std::uint64_t> count(std::uint64_t words_per_item) {
        const auto n = word();
        if (!n || *n > bytes_.size() / 8 / words_per_item)
            return std::nullopt;
        return n;
    }
    std::optional<std::vector<Complex>> values(std::uint64_t expected_length) {
        const auto n = count(2);
        if (!n || *n != expected_length)
            return std::nullopt;
        std::vector<Complex> list(*n);
        for (Complex& value : list)
            value = {*number(), *number()};
        return list;
    }
    std::size_t remaining() const { return bytes_.size(); }

private:
    std::string_view bytes_;
};

std::optional<EnclosureTransfer> decode_payload(std::string_view payload,
                                                const EnclosureSolveDescription& description) {
    Reader in(payload);
    EnclosureTransfer transfer;
    const auto vertex_count = in.count(3);
    if (!vertex_count)
        return std::nullopt;
    for (std::uint64_t i = 0; i < *vertex_count; ++i)
        transfer.vertices_m.push_back(*in.point());
    const auto triangle_count = in.count(3);
    if (!triangle_count)
        return std::nullopt;
    for (std::uint64_t i = 0; i < *triangle_count; ++i) {
        std::array<std::uint64_t, 3> triangle{*in.word(), *in.word(), *in.word()};
        if (std::ranges::any_of(triangle, [&](std::uint64_t v) { return v >= *vertex_count; }))
            return std::nullopt;
        transfer.triangles.push_back(triangle);
    }
    const auto quarter_turn = in.flag();
    const auto translation = in.point();
    if (!quarter_turn || !translation)
        return std::nullopt;
    transfer.quarter_turn = *quarter_turn;
    transfer.translation_m = *translation;
    for (double& entry : transfer.matrix) {
        const auto value = in.number();
        if (!value)
            return std::nullopt;
        entry = *value;
    }
    const auto z0 = in.number();
    const auto has_floor = in.flag();
    if (!z0 || !has_floor)
        return std::nullopt;
    transfer.z0_mm = *z0;
    if (*has_floor) {
        const auto point = in.point(), normal = in.point();
        if (!point || !normal)
            return std::nullopt;
        transfer.floor = EnclosureTransfer::Plane{*point, *normal};
    }
    const auto element_count = in.count(4);
    if (!element_count || *element_count != description.elements.size())
        return std::nullopt;
    for (std::uint64_t e = 0; e < *element_count; ++e) {
        const auto index = in.word();
        const auto centre = in.point();
        if (!index || !centre || *index != description.elements[e].index)
            return std::nullopt;
        transfer.elements.push_back({*index, *centre});
    }
    const auto frequency_count = in.count(1);
    if (!frequency_count || *frequency_count != solve_frequency_count)
        return std::nullopt;
    for (std::uint64_t f = 0; f < *frequency_count; ++f) {
        const auto freq = in.word();
        if (!freq || *freq != std::bit_cast<std::uint64_t>(solve_frequencies()[f]))
            return std::nullopt;
        EnclosureTransfer::Frequency frequency{.freq_hz = solve_frequencies()[f]};
        for (std::uint64_t e = 0; e < *element_count; ++e) {
            auto pressures = in.values(*vertex_count);
            if (!pressures)
                return std::nullopt;
            frequency.pressures.push_back(std::move(*pressures));
        }
        for (std::uint64_t e = 0; e < *element_count; ++e) {
            auto gradients = in.values(*triangle_count);
            if (!gradients)
                return std::nullopt;
            frequency.normal_derivatives.push_back(std::move(*gradients));
        }
        transfer.frequencies.push_back(std::move(frequency));
    }
    if (in.remaining() != 24)
        return std::nullopt;
    const auto solved = in.word();
    const auto seconds = in.number();
    const auto on_gpu = in.flag();
    if (!solved || !seconds || !on_gpu || *solved > *triangle_count)
        return std::nullopt;
    transfer.triangles_solved = *solved;
    transfer.solve_time_s = *seconds;
    transfer.on_gpu = *on_gpu;
    return transfer;
}

std::optional<std::string> decompressed(std::string_view frame) {
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > largest_payload_bytes)
        return std::nullopt;
    std::string payload(size, '\0');
    const std::size_t written = ZSTD_decompress(payload.data(), payload.size(), frame.data(), frame.size());
    if (ZSTD_isError(written) || written != size)
        return std::nullopt;
    return payload;
}

std::optional<std::string> compressed(std::string_view payload) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context)
        return std::nullopt;
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, compression_level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string frame(ZSTD_compressBound(payload.size()), '\0');
    const std::size_t written = ZSTD_compress2(context, frame.data(), frame.size(), payload.data(), payload.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(written))
        return std::nullopt;
    frame.resize(written);
    return frame;
}

std::string length_prefix(std::uint32_t length) {
    char bytes[4];
    std::memcpy(bytes, &length, 4);
    return std::string(bytes, 4);
}

void touch(const fs::path& path) {
    std::error_code ignored;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
}

} // namespace

std::optional<fs::path> kept_solves_dir() {
    const auto root = cache_dir();
    return root ? std::optional(*root / "bem") : std::nullopt;
}

std::string kept_solve_key_text(const EnclosureSolveDescription& description) {
    const auto& frequencies = solve_frequencies();
    return sformat("Korvel boundary elements, format {}, solver {}, {} frequencies from {:.0} to {:.0} Hz\n{}\n",
                   kept_format, solver_version, frequencies.size(), frequencies.front(), frequencies.back(),
                   enclosure_description_text(description));
}

fs::path kept_solve_path(const fs::path& folder, std::string_view key_text) {
    return folder / sformat("{:016x}.bem", fnv1a(key_text));
}

std::string encode_transfer_payload(const EnclosureTransfer& transfer) {
    Words out;
    out.word(transfer.vertices_m.size());
    for (const Vec3& v : transfer.vertices_m)
        out.point(v);
    out.word(transfer.triangles.size());
    for (const auto& triangle : transfer.triangles)
        for (const std::uint64_t v : triangle)
            out.word(v);
    out.word(transfer.quarter_turn);
    out.point(transfer.translation_m);
    for (const double entry : transfer.matrix)
        out.number(entry);
    out.number(transfer.z0_mm);
    out.word(transfer.floor.has_value());
    if (transfer.floor)
        out.point(transfer.floor->point_m), out.point(transfer.floor->normal);
    out.word(transfer.elements.size());
    for (const auto& element : transfer.elements)
        out.word(element.index), out.point(element.centre_m);
    out.word(transfer.frequencies.size());
    for (const auto& frequency : transfer.frequencies) {
        out.number(frequency.freq_hz);
        for (const auto& list : frequency.pressures)
            out.values(list);
        for (const auto& list : frequency.normal_derivatives)
            out.values(list);
    }
    out.word(transfer.triangles_solved);
    out.number(transfer.solve_time_s);
    out.word(transfer.on_gpu);
    return out.take();
}

std::optional<EnclosureTransfer> read_kept_solve(const fs::path& folder, const EnclosureSolveDescription& description) {
    const std::string key = kept_solve_key_text(description);
    const fs::path path = kept_solve_path(folder, key);
    const auto bytes = read_file(path);
    if (!bytes)
        return std::nullopt;
    const auto unusable = [&] {
        std::error_code ignored;
        fs::remove(path, ignored);
        return std::nullopt;
    };
    const std::string_view file = *bytes;
    if (file.size() < 4)
        return unusable();
    std::uint32_t stored_length;
    std::memcpy(&stored_length, file.data(), 4);
    if (stored_length != key.size() || file.size() - 4 < key.size() || file.substr(4, key.size()) != key)
        return unusable();
    const auto payload = decompressed(file.substr(4 + key.size()));
    if (!payload)
        return unusable();
    auto transfer = decode_payload(*payload, description);
    if (!transfer)
        return unusable();
    touch(path);
    return transfer;
}

void write_kept_solve(const fs::path& folder, const EnclosureSolveDescription& description,
                      const EnclosureTransfer& transfer) {
    const std::string key = kept_solve_key_text(description);
    if (const auto frame = compressed(encode_transfer_payload(transfer)); frame && create_folders(folder)) {
        const std::string bytes = length_prefix(static_cast<std::uint32_t>(key.size())) + key + *frame;
        (void)write_file_atomically(kept_solve_path(folder, key), bytes,
                                    {.prefix = project::cache_temporary_prefix, .durable = false});
    }
    project::trim_cache_dir(folder.has_parent_path() ? folder.parent_path() : folder, bem_cache_limit_bytes.load());
}

} // namespace korvel::acoustics
