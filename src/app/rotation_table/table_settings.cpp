#include "app/rotation_table/table_settings.h"

#include "app/names.h"
#include "base/ellipsis.h"
#include "base/language.h"
#include "base/unicode.h"
#include "devices/rotation_table/comxim.h"
#include "devices/rotation_table/grbl.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>

namespace korvel::app {
namespace {

constexpr std::uint16_t comxim_port = 8181;
constexpr double scan_margin_s = 3.0;

float limited(float value, float fallback, ValueRange range) {
    return std::isfinite(value) ? static_cast<float>(range.clamp(value)) : fallback;
}

/// A literal IP address with or without a port, in its standard form.
std::optional<std::string> ip_socket_address(std::string_view text) {
    const auto is_ipv4 = [](const std::string& host) {
        in_addr parsed{};
        return ::inet_pton(AF_INET, host.c_str(), &parsed) == 1;
    };
    const auto ipv6_text = [](const std::string& host) -> std::optional<std::string> {
        in6_addr parsed{};
        if (::inet_pton(AF_INET6, host.c_str(), &parsed) != 1)
            return std::nullopt;
        char standard[INET6_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET6, &parsed, standard, sizeof standard);
        return std::string(standard);
    };
    const auto port_of = [](std::string_view digits) -> std::optional<std::uint16_t> {
        if (digits.empty() || digits.size() > 5 || !std::ranges::all_of(digits, ::isdigit))
            return std::nullopt;
        const int port = std::stoi(std::string(digits));
        return port <= 65535 ? std::optional(static_cast<std::uint16_t>(port)) : std::nullopt;
    };
    if (text.starts_with('[')) {
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::optional<std::string> host = ipv6_text(std::string(text.substr(1, close - 1)));
        const std::optional<std::uint16_t> port = port_of(text.substr(close + 2));
        return host && port ? std::optional(sformat("[{}]:{}", *host, *port)) : std::nullopt;
    }
    if (const std::optional<std::string> host = ipv6_text(std::string(text)))
        return sformat("[{}]:{}", *host, comxim_port);
    const std::size_t colon = text.find(':');
    const std::string host(text.substr(0, colon));
    if (!is_ipv4(host))
        return std::nullopt;
    if (colon == std::string_view::npos)
        return sformat("{}:{}", host, comxim_port);
    const std::optional<std::uint16_t> port = port_of(text.substr(colon + 1));
    return port ? std::optional(sformat("{}:{}", host, *port)) : std::nullopt;
}

bool is_host_name(std::string_view host) {
    return !host.empty() && std::ranges::all_of(host, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_';
    });
}

} // namespace

project::SplTurntableSettings limited_spl_settings(project::SplTurntableSettings settings) {
    const project::SplTurntableSettings defaults;
    settings.max_speed = limited(settings.max_speed, defaults.max_speed, spl_speed_range_deg_s);
    settings.acceleration = limited(settings.acceleration, defaults.acceleration, spl_acceleration_range_deg_s2);
    settings.settling_s = limited(settings.settling_s, defaults.settling_s, spl_settling_range_s);
    settings.timeout_margin_s = limited(settings.timeout_margin_s, defaults.timeout_margin_s, timeout_margin_range_s);
    return settings;
}

double estimate_rotation_time(const project::SplTurntableSettings& settings, double rotation_deg) {
    const project::SplTurntableSettings limits = limited_spl_settings(settings);
    const double speed = limits.max_speed;
    const double acceleration = limits.acceleration;
    const double travel_s = travel_time_s(std::min(std::abs(rotation_deg), 360.0), speed, acceleration);
    return limits.timeout_margin_s + (std::isfinite(travel_s) ? travel_s : 0.0);
}

double travel_time_s(double rotation_deg, double speed_deg_s, double acceleration_deg_s2) {
    const double distance = std::abs(rotation_deg);
    // A trapezoidal profile: the angle spent reaching full speed and braking from it.
    const double ramps_deg = speed_deg_s * speed_deg_s / acceleration_deg_s2;
    return ramps_deg > distance ? 2.0 * std::sqrt(distance / acceleration_deg_s2)
                                : (distance - ramps_deg) / speed_deg_s + 2.0 * speed_deg_s / acceleration_deg_s2;
}

double comxim_move_deadline(const project::ComXimSettings& settings, double rotation_deg,
                            std::optional<double> timed_speed_deg_s) {
    const double travel_s = devices::comxim_longest_s(rotation_deg, timed_speed_deg_s);
    return travel_s +
           limited(settings.timeout_margin_s, project::ComXimSettings{}.timeout_margin_s, timeout_margin_range_s);
}

double grbl_move_deadline(double rotation_deg, const std::optional<devices::Travel>& travel) {
    constexpr double feed_deg_s = devices::grbl_move_feed_deg_min / 60.0;
    if (!std::isfinite(rotation_deg))
        return 30.0;
    const double distance = std::min(std::abs(rotation_deg), 360.0);
    const double travel_s =
        travel ? travel_time_s(distance, std::min(feed_deg_s, travel->max_speed_deg_s), travel->acceleration_deg_s2)
               : distance / feed_deg_s;
    return std::max(30.0, travel_s + scan_margin_s);
}

PhraseResult<std::string> normalize_comxim_address(std::string_view text) {
    const std::string_view trimmed = trim(text);
    if (trimmed.empty())
        return std::string(project::comxim_factory_address);
    if (const std::size_t characters = code_point_count(trimmed); characters > max_comxim_address_characters)
        return fail(phrase("An address has at most {} characters; \"{}\" has {}",
                           "Une adresse a au plus {} caractères\u00a0; «\u00a0{}\u00a0» en a {}",
                           max_comxim_address_characters, shown_name(truncate_with_ellipsis(trimmed, 40)), characters));
    if (std::optional<std::string> address = ip_socket_address(trimmed))
        return *address;
    const std::size_t colon = trimmed.find(':');
    const std::string_view host = trimmed.substr(0, colon);
    std::uint32_t port = comxim_port;
    bool fits = is_host_name(host);
    if (colon != std::string_view::npos) {
        std::string_view digits = trimmed.substr(colon + 1);
        if (digits.starts_with('+'))
            digits.remove_prefix(1);
        fits = fits && !digits.empty() && digits.size() <= 5 && std::ranges::all_of(digits, ::isdigit);
        port = fits ? static_cast<std::uint32_t>(std::stoul(std::string(digits))) : 0;
        fits = fits && port <= 65535;
    }
    if (!fits)
        return fail(phrase("Not an address: {} ({}, for instance)",
                           "Ce n'est pas une adresse\u00a0: {} ({}, par exemple)", shown_name(trimmed),
                           project::comxim_factory_address));
    return sformat("{}:{}", host, port);
}

std::string comxim_firmware_label(const std::optional<std::string>& model, const std::optional<std::string>& firmware) {
    if (model && firmware)
        return sformat("ComXim {}, firmware {}", *model, *firmware);
    if (model)
        return sformat("ComXim {}", *model);
    if (firmware)
        return trf("ComXim turntable, firmware {}", "Table tournante ComXim, firmware {}", *firmware);
    return tr("ComXim turntable", "Table tournante ComXim");
}

TableTiming table_timing(project::RotationTableKind kind, const project::RotationTableSettings& settings,
                         const std::optional<devices::Travel>& travel) {
    using Kind = project::RotationTableKind;
    switch (kind) {
    case Kind::SplTurntable:
        return {.kind = kind,
                .settle_s = limited_spl_settings(settings.rotation_table_spl).settling_s,
                .tolerance_deg = 0.5};
    case Kind::ComXim:
        return {.kind = kind,
                .settle_s = limited(settings.rotation_table_comxim.settling_s, project::ComXimSettings{}.settling_s,
                                    comxim_settling_range_s)};
    case Kind::Grbl: return {.kind = kind, .travel = travel};
    case Kind::PololuTic: break;
    }
    return {.kind = kind};
}

double TableTiming::deadline_s(const project::RotationTableSettings& settings, double rotation_deg) const {
    using Kind = project::RotationTableKind;
    switch (kind) {
    case Kind::SplTurntable: return estimate_rotation_time(settings.rotation_table_spl, rotation_deg) + scan_margin_s;
    case Kind::ComXim:
        return comxim_move_deadline(settings.rotation_table_comxim, rotation_deg, timed_speed_deg_s) + scan_margin_s;
    case Kind::Grbl: return grbl_move_deadline(rotation_deg, travel);
    case Kind::PololuTic: break;
    }
    return 30.0;
}

} // namespace korvel::app
