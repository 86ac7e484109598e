/*
 * Carries a POSIX signal into the Qt event loop: the signal handler writes the signal's number as
 * one byte to a socket pair, and a notifier on the other end runs the stored handler or a plain
 * quit. Installation creates the pair before routing signals to it. On other platforms both
 * functions do nothing.
 */
#include "app/quit_signals.h"

#include <QCoreApplication>
#include <QObject>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#endif

#include "core/log/log.h"

namespace spotwright::app {

#ifdef Q_OS_UNIX
namespace {

// Index 0 is written by the signal handler, index 1 is read by the notifier.
int g_signal_fds[2] = {-1, -1};
QuitRequestHandler g_handler;  // GUI thread only

QString signal_name(int signal_number) {
    switch (signal_number) {
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGINT:
            return QStringLiteral("SIGINT");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
        default:
            return QStringLiteral("signal %1").arg(signal_number);
    }
}

// Async-signal-safe: only a write() to the pipe; the GUI thread does the rest.
void on_quit_signal(int signal_number) {
    const char byte = static_cast<char>(signal_number);
    [[maybe_unused]] const auto written = ::write(g_signal_fds[0], &byte, 1);
}

}  // namespace

void install_quit_signal_handlers(QObject* owner) {
    auto& LOG = core::log::get_logger("spotwright.startup");
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fds) != 0) {
        LOG.warning("Could not install quit signal handlers");
        // Returning before sigaction() leaves the signals' existing dispositions in place.
        return;
    }
    auto* notifier = new QSocketNotifier(g_signal_fds[1], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [&LOG] {
        char byte = 0;
        // Takes one request per activation; bytes still queued, say SIGINT after SIGTERM, make the
        // notifier fire again.
        if (::read(g_signal_fds[1], &byte, 1) == 1) {
            LOG.info("Quit requested by signal {}", static_cast<int>(byte));
            if (g_handler) {
                g_handler(signal_name(static_cast<unsigned char>(byte)));
            } else {
                QCoreApplication::quit();
            }
        }
    });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    // Lets restartable system calls that a signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

void set_quit_request_handler(QuitRequestHandler handler) {
    g_handler = std::move(handler);
}
#else
void install_quit_signal_handlers(QObject*) {}
void set_quit_request_handler(QuitRequestHandler) {}
#endif

}  // namespace spotwright::app
