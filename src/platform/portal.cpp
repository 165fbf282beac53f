#include "platform/portal.h"

#include "base/scope_exit.h"

#include <systemd/sd-bus.h>

namespace korvel::platform {
namespace {

using Paths = FileDialogs::Paths;

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";

Failure bus_failure(int code) {
    return fail("no desktop portal: {}", os_error_text(-code));
}

std::optional<std::filesystem::path> path_of_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme))
        return std::nullopt;
    std::string path;
    for (std::size_t i = scheme.size(); i < uri.size(); ++i) {
        unsigned char byte = uri[i];
        if (byte == '%' && i + 2 < uri.size() &&
            std::from_chars(&uri[i + 1], &uri[i + 2] + 1, byte, 16).ec == std::errc())
            i += 2;
        path += static_cast<char>(byte);
    }
    return path;
}

/// Appends the option `key`, whose value of type `signature` is written by `append_value`.
void append_option(sd_bus_message* call, const char* key, const char* signature, auto append_value) {
    sd_bus_message_open_container(call, 'e', "sv");
    sd_bus_message_append(call, "s", key);
    sd_bus_message_open_container(call, 'v', signature);
    append_value();
    sd_bus_message_close_container(call);
    sd_bus_message_close_container(call);
}

void append_filters(sd_bus_message* call, const std::vector<FileFilter>& filters) {
    constexpr std::uint32_t shell_pattern = 0;
    sd_bus_message_open_container(call, 'a', "(sa(us))");
    for (const FileFilter& filter : filters) {
        sd_bus_message_open_container(call, 'r', "sa(us)");
        sd_bus_message_append(call, "s", filter.label.c_str());
        sd_bus_message_open_container(call, 'a', "(us)");
        for (const std::string& pattern : filter.patterns())
            sd_bus_message_append(call, "(us)", shell_pattern, pattern.c_str());
        sd_bus_message_close_container(call);
        sd_bus_message_close_container(call);
    }
    sd_bus_message_close_container(call);
}

/// A message that was built wrongly is refused when it is sent, so the steps need no checks of their own.
void append_arguments(sd_bus_message* call, FileChoice choice, const FileDialog& dialog) {
    sd_bus_message_append(call, "ss", dialog.parent_window.c_str(), dialog.title.c_str());
    sd_bus_message_open_container(call, 'a', "{sv}");
    if (choice == FileChoice::NewFile) {
        sd_bus_message_append(call, "{sv}", "current_name", "s", dialog.file_name.c_str());
    } else {
        sd_bus_message_append(call, "{sv}", "multiple", "b", int{choice == FileChoice::Files});
        sd_bus_message_append(call, "{sv}", "directory", "b", int{choice == FileChoice::Folder});
    }
    append_option(call, "current_folder", "ay", [&] {
        sd_bus_message_append_array(call, 'y', dialog.folder.c_str(), dialog.folder.native().size() + 1);
    });
    if (!dialog.filters.empty())
        append_option(call, "filters", "a(sa(us))", [&] { append_filters(call, dialog.filters); });
    sd_bus_message_close_container(call);
}

Paths read_response(sd_bus_message* response) {
    constexpr std::uint32_t accepted = 0;
    Paths paths;
    std::uint32_t outcome = 0;
    if (sd_bus_message_read(response, "u", &outcome) < 0 || outcome != accepted)
        return paths;
    sd_bus_message_enter_container(response, 'a', "{sv}");
    for (const char* key = nullptr; sd_bus_message_enter_container(response, 'e', "sv") > 0;) {
        if (sd_bus_message_read(response, "s", &key) > 0 && key == std::string_view("uris"))
            break;
        sd_bus_message_skip(response, "v");
        sd_bus_message_exit_container(response);
    }
    if (sd_bus_message_enter_container(response, 'v', "as") > 0 &&
        sd_bus_message_enter_container(response, 'a', "s") > 0)
        for (const char* uri = nullptr; sd_bus_message_read(response, "s", &uri) > 0;)
            if (auto path = path_of_uri(uri))
                paths.push_back(std::move(*path));
    return paths;
}

/// The one request of a connection, and how it ended.
struct Request {
    std::string portal; ///< The unique bus name of the service that took it.
    std::optional<Result<Paths>> outcome;

    static int on_response(sd_bus_message* signal, void* self, sd_bus_error*) {
        auto& request = *static_cast<Request*>(self);
        if (request.portal == sd_bus_message_get_sender(signal))
            request.outcome.emplace(read_response(signal));
        return 0;
    }

    static int on_name_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
        auto& request = *static_cast<Request*>(self);
        const char* name = nullptr;
        if (sd_bus_message_read(signal, "s", &name) > 0 && request.portal == name && !request.outcome)
            request.outcome.emplace(fail("the desktop portal went away"));
        return 0;
    }
};

} // namespace

Result<Paths> show_portal_dialog(FileChoice choice, const FileDialog& dialog, const StopToken& stop) {
    Request request;
    sd_bus* bus = nullptr;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    const ScopeExit release([&] {
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
        sd_bus_close_unref(bus);
    });

    int code = sd_bus_open_user(&bus);
    if (code >= 0)
        code = sd_bus_match_signal(bus, nullptr, portal_name, nullptr, "org.freedesktop.portal.Request", "Response",
                                   Request::on_response, &request);
    if (code >= 0)
        code = sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", nullptr, "org.freedesktop.DBus",
                                   "NameOwnerChanged", Request::on_name_changed, &request);
    if (code >= 0)
        code = sd_bus_message_new_method_call(bus, &call, portal_name, "/org/freedesktop/portal/desktop",
                                              "org.freedesktop.portal.FileChooser",
                                              choice == FileChoice::NewFile ? "SaveFile" : "OpenFile");
    if (code < 0)
        return bus_failure(code);

    append_arguments(call, choice, dialog);
    if (code = sd_bus_call(bus, call, 0, nullptr, &reply); code < 0)
        return bus_failure(code);
    request.portal = sd_bus_message_get_sender(reply);

    constexpr std::uint64_t stop_poll_us = 100'000;
    while (!request.outcome) {
        if (stop.is_raised())
            return fail(cancelled_text);
        if (code = sd_bus_process(bus, nullptr); code == 0)
            code = sd_bus_wait(bus, stop_poll_us);
        if (code < 0 && code != -EINTR)
            return bus_failure(code);
    }
    return *request.outcome;
}

} // namespace korvel::platform
