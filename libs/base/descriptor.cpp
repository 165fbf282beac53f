#include "base/descriptor.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace korvel::inline base {

Descriptor::~Descriptor() {
    if (number_ >= 0)
        close(number_);
}

Status Descriptor::write_all(std::string_view bytes) const {
    while (!bytes.empty()) {
        ssize_t count = send(number_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == ENOTSOCK)
            count = write(number_, bytes.data(), bytes.size());
        if (count >= 0)
            bytes.remove_prefix(static_cast<std::size_t>(count));
        else if (errno != EINTR)
            return fail(os_error_text(errno));
    }
    return {};
}

Result<std::size_t> Descriptor::read_some(std::string& out, std::size_t limit) const {
    const std::size_t before = out.size();
    out.resize(before + limit);
    const ssize_t count = TEMP_FAILURE_RETRY(read(number_, out.data() + before, limit));
    const int error = errno;
    out.resize(before + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    if (count < 0)
        return fail(os_error_text(error));
    return static_cast<std::size_t>(count);
}

} // namespace korvel::inline base
