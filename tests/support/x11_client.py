"""Another client of a desktop's X server, which does to Korvel's resources what the core protocol lets any client do
to any other's: free them, by their ids."""

import ctypes
import ctypes.util

# The ids of one client's resources share the bits above these.
CLIENT_RESOURCE_BITS = 0x1FFFFF


def _xcb():
    library = ctypes.CDLL(ctypes.util.find_library("xcb") or "libxcb.so.1")
    library.xcb_connect.restype = ctypes.c_void_p
    library.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    library.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    # Each request returns a cookie, a struct of its sequence number alone.
    library.xcb_free_gc.restype = ctypes.c_uint
    library.xcb_free_gc.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    library.xcb_get_input_focus.restype = ctypes.c_uint
    library.xcb_get_input_focus.argtypes = [ctypes.c_void_p]
    library.xcb_get_input_focus_reply.restype = ctypes.c_void_p
    library.xcb_get_input_focus_reply.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
    library.xcb_flush.argtypes = [ctypes.c_void_p]
    library.xcb_disconnect.argtypes = [ctypes.c_void_p]
    return library


def free_graphics_contexts(display, window, count=0x4000):
    """Frees every graphics context among the first `count` resources of the client that owns `window`, as a hostile
    client may: the ids that are not graphics contexts only earn this client errors, which it never reads."""
    xcb = _xcb()
    connection = xcb.xcb_connect(display.encode(), None)
    try:
        assert not xcb.xcb_connection_has_error(connection), f"cannot reach the display {display}"
        base = window & ~CLIENT_RESOURCE_BITS
        for resource in range(base + 1, base + count):
            xcb.xcb_free_gc(connection, resource)
        # A round trip: the server has handled every request before this returns.
        reply = xcb.xcb_get_input_focus_reply(connection, xcb.xcb_get_input_focus(connection), None)
        ctypes.CDLL(None).free(ctypes.c_void_p(reply))
    finally:
        xcb.xcb_disconnect(connection)
