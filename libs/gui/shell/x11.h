#pragma once

namespace korvel::gui {

/// The pixels in a point on an X11 desktop, which leaves scaling to the application: `GDK_SCALE`, else `Xft.dpi`.
float x11_scale();

} // namespace korvel::gui
