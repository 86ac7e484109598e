#include "app/application.h"

#include <exception>

#include "core/log_config.h"

namespace spotwright::app {

SpotwrightApplication::SpotwrightApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool SpotwrightApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        core::log_config::report_unhandled_exception(std::current_exception());
        return false;
    }
}

}  // namespace spotwright::app
