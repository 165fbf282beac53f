#pragma once

#include "app/filters/value_range.h"
#include "dsp/design/phase_correction.h"

#include <cstdint>
#include <optional>
#include <string>

/// What a FIR correction may be set to.
namespace korvel::app {

inline constexpr ValueRange global_fir_delay_range{-100, 100};

/// The response that a magnitude correction or an Auto EQ is computed against.
enum class ReferenceResponse : std::uint8_t { OnAxis, ListeningWindow, PredictedInRoom, PredictedInRoomRevised };

/// The reference of a `COR` or of `AutoEqParams`.
template <class Record>
ReferenceResponse reference_response(const Record& record) {
    if (record.use_predicted_in_room_revised)
        return ReferenceResponse::PredictedInRoomRevised;
    if (record.use_predicted_in_room)
        return ReferenceResponse::PredictedInRoom;
    return record.use_listening_window ? ReferenceResponse::ListeningWindow : ReferenceResponse::OnAxis;
}

template <class Record>
void set_reference_response(Record& record, ReferenceResponse reference) {
    record.use_listening_window = reference == ReferenceResponse::ListeningWindow;
    record.use_predicted_in_room = reference == ReferenceResponse::PredictedInRoom;
    record.use_predicted_in_room_revised = reference == ReferenceResponse::PredictedInRoomRevised;
}

/// What the guard did to a phase correction; nothing when it let it be.
std::optional<std::string> phase_guard_message(const std::optional<dsp::PhaseCorrectionStatus>& status,
                                               double tolerance_db);

} // namespace korvel::app
