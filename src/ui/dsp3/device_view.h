#pragma once

#include "app/dsp3/module_texts.h"
#include "devices/dsp3/link_records.h"
#include "gui/gui.h"

#include <optional>

/// What the sections and tabs of the Hypex DSP Manager get for the chosen module in one frame.
namespace korvel::ui::dsp3_view {

using devices::dsp3::Dsp3Device;
using devices::dsp3::Dsp3Job;

inline constexpr std::string_view settings_anchor = "hypex-dsp3#equalizer-limiter-settings-routing";

struct DeviceView {
    const Dsp3Device& device;
    std::optional<Dsp3Job>& slot; ///< The one job that the columns hand to the link in this frame.
    bool link_busy = false;       ///< The link runs a job.
    bool other_action = false;    ///< The Devices panel already asked something of the link in this frame.

    bool idle() const { return !slot && !link_busy && !other_action; }
    /// Why a control of the item is disabled, or nothing.
    std::optional<std::string> blocked(dsp3::ProtectionItem item) const {
        return app::dsp3_firmware_status_text(device, item, !idle());
    }
    /// Puts the job in the slot while nothing else goes to the link in this frame; drops it otherwise.
    void offer(std::optional<Dsp3Job> job) {
        if (job && idle())
            slot = std::move(job);
    }
};

/// The body enabled when the item may change now; disabled, it says why on hover.
inline void permitted(gui::Ui& ui, const DeviceView& view, dsp3::ProtectionItem item, gui::Body body) {
    const std::optional<std::string> reason = view.blocked(item);
    ui.enabled_if(!reason, reason.value_or(""), body);
}

} // namespace korvel::ui::dsp3_view
