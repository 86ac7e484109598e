/*
 * Fills the workspace's service struct with the real system implementations, so that the workspace
 * reaches dialogs, MIDI, network and browser only through replaceable members. open_in_browser is
 * both a function of its own and the opener given to the update checker.
 */
#include "workspace/workspace_services.h"

#include <QDesktopServices>
#include <QFileDialog>

#include "dmx/transports/network_transports.h"
#include "external/mappings/midi_backend.h"
#include "ui/qml_shell/pages/home_hosts.h"
#include "workspace/canvas_compositor.h"
#include "workspace/program_remote_server.h"

namespace spotwright::workspace {

using ui::qml_shell::program_home_page_services;

void open_in_browser(const QUrl& url) {
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
        url.host().isEmpty())
        return;
    QDesktopServices::openUrl(url);
}

ServerWorkspaceServices make_program_workspace_services() {
    ServerWorkspaceServices services;
    services.dmx = dmx::transports::make_program_engine_services();
    services.home = program_home_page_services();
    services.dialogs.get_open_file_name = [](const QString& caption, const QString& dir,
                                             const QString& filter) {
        // The dialog has no parent window. Cancelling returns an empty string, which callers must
        // treat as no choice.
        return QFileDialog::getOpenFileName(nullptr, caption, dir, filter);
    };
    services.dialogs.get_save_file_name = [](const QString& caption, const QString& dir,
                                             const QString& filter) {
        return QFileDialog::getSaveFileName(nullptr, caption, dir, filter);
    };
    services.ipv4_nics = [] { return ui::qml_shell::ipv4_nics(); };
    // Held by shared_ptr, so copies of the struct use the same backend.
    services.midi_backend = std::make_shared<external::RtMidiBackend>();
    services.release_config = core::release_config::load_release_config();
    services.update.open_url = open_in_browser;
    services.make_remote_server = [](RemoteServerLink::TrackerSupplier tracker_supplier, QObject* parent) {
        // The raw pointer is owned through `parent`, which deletes the server as its Qt child.
        return new ProgramRemoteServer(std::move(tracker_supplier), parent);
    };
    services.make_discovery = make_program_discovery_factory();
    // The relay paints the home page's latest frames as the canvas lays them out.
    services.composite_feed_views = composite_canvas_feed_views;
    // midi_input_ports, latest_video_frames and quit are left empty here, so their users must test
    // them before calling.
    return services;
}

}  // namespace spotwright::workspace
