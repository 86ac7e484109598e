// The program's remote tracker server behind the workspace's link: the real server, owned as a Qt
// child, with the link's calls passed on and its signals relayed under the same names. The server
// emits moves, rises and client counts on this object's thread (its input delivery is queued), so
// the workspace's receivers may connect either way. GUI thread only.
#pragma once

#include "workspace/remote_server_link.h"

namespace spotwright::remote {
class RemoteTrackerServer;
struct RemoteServerServices;
}  // namespace spotwright::remote

namespace spotwright::workspace {

class ProgramRemoteServer final : public RemoteServerLink {
    Q_OBJECT
public:
    // `tracker_supplier` is called from the server's threads; it must be safe there.
    explicit ProgramRemoteServer(TrackerSupplier tracker_supplier, QObject* parent = nullptr);
    // The same on other server services (a test's listener factory); their tracker supplier is
    // replaced by `tracker_supplier`.
    ProgramRemoteServer(TrackerSupplier tracker_supplier, remote::RemoteServerServices services,
                        QObject* parent = nullptr);
    ~ProgramRemoteServer() override;

    bool is_running() const override;
    void set_security(const core::Json& max_clients, const std::string& password) override;
    bool start(const std::string& host, const core::Json& port) override;
    void stop() override;
    core::JsonObject diagnostics() const override;
    int client_count() const override;
    std::string listen_problem() const override;
    bool has_video_subscribers() const override;
    void set_video_stream_params(const core::Json& quality, const core::Json& max_width) override;
    void broadcast_video_frame(const QImage& image, const std::string& zone_id) override;
    void set_runtime_state(const std::optional<core::JsonObject>& tracker_positions,
                           const std::optional<core::JsonObject>& tracker_colors,
                           const std::optional<core::JsonObject>& tracker_rises,
                           const std::optional<core::JsonArray>& zones) override;
    // Hands the server the move's positions and rises typed, as it keeps them.
    void set_tracker_state(const tracking::canvas::TrackerPositions& positions,
                           const core::OrderedMap<QString, std::int64_t>* rises) override;
    // Hands the server the one position and, when given, the rises.
    void move_tracker(const tracking::canvas::TrackerPositions& positions, const QString& tracker, QPointF at,
                      const core::OrderedMap<QString, std::int64_t>* rises) override;
    std::vector<tracking::RemoteTrackerLock> tracker_locks() const override;

    remote::RemoteTrackerServer& server() const { return *_server; }
    // How many times set_runtime_state has handed the server records, for the tests that hold the
    // tracker moves to building none.
    std::uint64_t record_pushes() const { return _record_pushes; }

private:
    remote::RemoteTrackerServer* _server = nullptr;
    std::uint64_t _record_pushes = 0;
};

}  // namespace spotwright::workspace
