// The process's Qt application object. Errors that escape an event handler or a slot are handed to
// the unhandled-error hook (logged at critical level) instead of unwinding through Qt's event loop,
// which is not exception-safe; the loop then goes on.
#pragma once

#include <QApplication>

namespace spotwright::app {

class SpotwrightApplication : public QApplication {
    Q_OBJECT
public:
    SpotwrightApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace spotwright::app
