#include "base/folder_watch.h"

#include "base/log.h"
#include "base/thread.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace korvel::inline base {
namespace {

/// Whether the events in `bytes` concern `name`. Events that the system dropped may have.
bool names(std::string_view bytes, std::string_view name) {
    for (std::size_t at = 0; at + sizeof(inotify_event) <= bytes.size();) {
        inotify_event event;
        std::memcpy(&event, bytes.data() + at, sizeof event);
        if ((event.mask & IN_Q_OVERFLOW) != 0)
            return true;
        const std::string_view event_name(bytes.data() + at + sizeof event,
                                          std::min<std::size_t>(event.len, bytes.size() - at - sizeof event));
        if (event_name.substr(0, event_name.find('\0')) == name)
            return true;
        at += sizeof event + event.len;
    }
    return false;
}

} // namespace

Result<std::unique_ptr<FolderWatch>> FolderWatch::start(const std::filesystem::path& folder, std::string name,
                                                        std::function<void()> changed) {
    Descriptor events(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!events)
        return fail("cannot watch {}: {}", folder, std::strerror(errno));
    if (inotify_add_watch(events.get(), folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0)
        return fail("cannot watch {}: {}", folder, std::strerror(errno));
    Descriptor stop(eventfd(0, EFD_CLOEXEC));
    if (!stop)
        return fail("cannot watch {}: {}", folder, std::strerror(errno));

    std::unique_ptr<FolderWatch> watch(new FolderWatch(std::move(events), std::move(stop)));
    Result<std::jthread> thread =
        start_thread("korvel-watch", [events = watch->events_.get(), stop = watch->stop_.get(), name = std::move(name),
                                      changed = std::move(changed)] {
            std::array<pollfd, 2> waits{pollfd{.fd = events, .events = POLLIN}, pollfd{.fd = stop, .events = POLLIN}};
            alignas(inotify_event) std::array<char, 4096> buffer;
            for (;;) {
                if (poll(waits.data(), waits.size(), -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                if (waits[1].revents != 0)
                    return;
                if (waits[0].revents == 0)
                    continue;
                bool concerned = false;
                for (ssize_t count; (count = read(events, buffer.data(), buffer.size())) > 0;)
                    concerned |= names({buffer.data(), static_cast<std::size_t>(count)}, name);
                if (concerned)
                    changed();
            }
            log::warn("[watch] stopped: {}", std::strerror(errno));
        });
    if (!thread)
        return fail("cannot watch {}: {}", folder, thread.error());
    watch->thread_ = std::move(*thread);
    return watch;
}

FolderWatch::~FolderWatch() {
    const std::uint64_t one = 1;
    if (write(stop_.get(), &one, sizeof one) != sizeof one)
        log::error("[watch] cannot stop: {}", std::strerror(errno));
}

} // namespace korvel::inline base
