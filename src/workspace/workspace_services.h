// What the server workspace is given instead of reaching for it, and the program's own set: real
// DMX transports, the system's file dialogs, interfaces, MIDI ports, browser and remote server.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/update/release_config.h"
#include "core/update/update_manager.h"
#include "dmx/engine/dmx_engine.h"
#include "tracking/canvas/model.h"
#include "tracking/home_links.h"
#include "ui/qml_shell/models/network_config.h"
#include "workspace/discovery_link.h"
#include "workspace/project_sync.h"
#include "workspace/remote_server_link.h"

namespace spotwright::external {
class MidiBackend;
}

namespace spotwright::workspace {

// What the workspace is given instead of reaching for it.
struct ServerWorkspaceServices {
    dmx::engine::DmxEngineServices dmx;
    tracking::HomePageServices home;
    FileDialogs dialogs;
    // The IPv4 interface list of the network settings.
    std::function<std::vector<ui::qml_shell::NicInfo>()> ipv4_nics;
    // The MIDI port layer of the mappings controller and of the device check when the project opens
    // (the program's: RtMidi); none gives RtMidi.
    std::shared_ptr<external::MidiBackend> midi_backend;
    // Tests only: the MIDI input port names the device check sees in place of the backend's; may
    // throw (the check is then skipped).
    std::function<QStringList()> midi_input_ports;
    core::release_config::ReleaseConfig release_config;
    // The update checker's opener, clock and transfer timeout (the program's: open_in_browser).
    core::UpdateManagerServices update;
    // Makes the remote tracker server, not listening, with the remote runtime as its Qt parent.
    std::function<RemoteServerLink*(RemoteServerLink::TrackerSupplier tracker_supplier, QObject* parent)>
        make_remote_server;
    // Makes the discovery advert's sender (the program's: the real broadcaster).
    DiscoveryLinkFactory make_discovery;
    // The zones' latest decoded frames by zone id, for the canvas relay; may throw. Left empty (the
    // program's), the relay reads the home page's latest_video_frames.
    std::function<std::map<QString, QImage>()> latest_video_frames;
    // The relayed canvas frame: out_w x out_h pixels, the backdrop with each feed view's frame in its
    // rectangle; a null image for a size of 0 or less.
    std::function<QImage(int out_w, int out_h, const std::vector<tracking::canvas::FeedView>& views,
                         const std::map<QString, QImage>& frames)>
        composite_feed_views;
    // Ends the event loop once quitting is decided; none: QCoreApplication::exit(0), the program's.
    std::function<void()> quit;
};

// Hands an https:// link to the system's web browser (QDesktopServices::openUrl); any other link,
// local files and custom schemes included, is dropped. The update checker has already checked the
// link's host; this keeps the browser the only thing a link can reach.
void open_in_browser(const QUrl& url);

// The program's: real DMX transports, QFileDialog statics, the interface list, RtMidi's input
// ports, the loaded release configuration, the browser for update links and the remote server.
ServerWorkspaceServices make_program_workspace_services();

}  // namespace spotwright::workspace
