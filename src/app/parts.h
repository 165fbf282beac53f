#pragma once

/// The parts of the application that functions take, declared without their definitions: a header that only names
/// them in its signatures includes this, and the file that calls into them includes what it uses.
namespace korvel::project {
struct Project;
struct Settings;
struct AudioSettings;
} // namespace korvel::project

namespace korvel::engine {
class Engine;
} // namespace korvel::engine

namespace korvel::view {
class Toasts;
} // namespace korvel::view

namespace korvel::capture {
class AudioManager;
} // namespace korvel::capture

namespace korvel::platform {
class FileDialogs;
} // namespace korvel::platform

namespace korvel::app {
struct KorvelApp;
struct AppState;
struct Editing;
struct FileStanding;
struct FrameRequests;
struct GraphView;
struct RotationTableState;
struct SessionState;
struct WindowState;
class FileReading;
class IrSessions;
class SpliceWindows;
class StateStore;
} // namespace korvel::app
