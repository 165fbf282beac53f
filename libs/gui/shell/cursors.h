#pragma once

#include <unordered_map>

#include "gui/input.h"

struct SDL_Cursor;

namespace korvel::gui {

/// The pointer shapes of the desktop's theme. SDL frees them when it quits.
class Cursors {
public:
    void show(Cursor shape, float zoom);

private:
    std::unordered_map<Cursor, SDL_Cursor*> loaded_;
};

} // namespace korvel::gui
