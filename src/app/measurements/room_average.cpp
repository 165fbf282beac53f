#include "app/measurements/room_average.h"

#include <utility>

namespace korvel::app {

project::Change set_room_average(project::Project& project, project::RoomAverage average) {
    return project::filters_if(std::exchange(project.room_average, average) != average);
}

project::Change set_room_shared_phase(project::Project& project, bool shared) {
    return project::filters_if(std::exchange(project.room_shared_phase, shared) != shared);
}

} // namespace korvel::app
