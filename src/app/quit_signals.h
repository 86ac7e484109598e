// Turns the termination requests of the operating system (SIGTERM, SIGINT, SIGHUP on POSIX systems)
// into an ordinary quit of the event loop, so the server shuts down in order, removes its session
// marker and gives up its instance lock instead of dying mid-frame.
#pragma once

class QObject;

namespace spotwright::app {

// Installs the handlers; a request then calls QCoreApplication::quit() on the GUI thread. Call once,
// after the application object exists. `owner` owns the notifier.
void install_quit_signal_handlers(QObject* owner);

}  // namespace spotwright::app
