// The settings pages: refresh from the project, the clean save on close, the network section save
// and the view switching.
#include "ui/qml_shell/server_workspace.h"

namespace spotwright::ui::qml_shell {

void ServerQmlWorkspace::_refresh_shell_page(const QString&) {}

void ServerQmlWorkspace::_save_clean_settings_pages() {}

void ServerQmlWorkspace::_on_network_saved(const core::Json&) {}

void ServerQmlWorkspace::_on_view_changed(const QString&, const QString&) {}

void ServerQmlWorkspace::_on_setup_page_changed(const QString&, const QString&) {}

}  // namespace spotwright::ui::qml_shell
