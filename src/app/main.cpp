#include <QApplication>

#include "core/app_paths.h"
#include "core/log.h"
#include "core/log_config.h"

int main(int argc, char** argv) {
    QApplication::setApplicationName(spotwright::core::app_paths::APP_NAME);
    QApplication::setOrganizationName(spotwright::core::app_paths::APP_NAME);
    QApplication app(argc, argv);

    bool verbose = false;
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument == "--verbose" || argument == "-v") verbose = true;
    }
    spotwright::core::log_config::setup_logging(verbose);
    spotwright::core::log_config::install_excepthook();
    spotwright::core::log::get_logger("app").info("Spotwright server starting (v{})",
                                                 spotwright::core::app_paths::APP_VERSION);
    return 0;
}
