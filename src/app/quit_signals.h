// Turns the termination requests of the operating system (SIGTERM, SIGINT, SIGHUP on POSIX systems)
// into an ordinary quit of the event loop, so the server shuts down in order, removes its session
// marker and gives up its instance lock instead of dying mid-frame. Such a request is never asked
// about: the system is shutting down, or someone at the console means it.
#pragma once

#include <QString>
#include <functional>

class QObject;

namespace spotwright::app {

// What a request does, given the signal's name ("SIGTERM"); on the GUI thread.
using QuitRequestHandler = std::function<void(const QString& signal_name)>;

// Installs the handlers; a request is logged and then handed to the handler set last, or quits the
// event loop (QCoreApplication::quit()) while none is set. Call once, after the application object
// exists. `owner` owns the notifier.
void install_quit_signal_handlers(QObject* owner);

// The handler for the requests from now on; an empty one puts the plain quit back. GUI thread only.
void set_quit_request_handler(QuitRequestHandler handler);

}  // namespace spotwright::app
