#pragma once

#include "app/file_reading.h"
#include "app/frame_requests.h"
#include "view/toasts.h"

#include <chrono>
#include <thread>

namespace korvel::app {

/// Waits for a running reading and lands it, as the frame that finds it ended does.
inline void finish_reading(FileReading& reading, FrameRequests& frames, view::Toasts& toasts) {
    while (reading.busy() && !reading.deliver(frames, toasts))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace korvel::app
