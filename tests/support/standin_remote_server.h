// Stand-in remote tracker server: keeps what it is given and never listens.
#pragma once

#include "workspace/remote_server_link.h"

namespace spotwright::workspace {

// No signals or slots of its own: no moc run is needed wherever it is included.
class StandinRemoteServer : public RemoteServerLink {
public:
    // The parent goes on to the base class; WorkspaceRig passes one for each server it makes.
    explicit StandinRemoteServer(TrackerSupplier tracker_supplier = {}, QObject* parent = nullptr)
        : RemoteServerLink(parent), _tracker_supplier(std::move(tracker_supplier)) {}

    // Constant, in keeping with start(), which never succeeds, and with the "running" entry of
    // diagnostics().
    bool is_running() const override { return false; }
    // Both values come back only through diagnostics(): the limit as it was given, the password
    // merely as whether it is non-empty.
    void set_security(const core::Json& max_clients, const std::string& password) override {
        _max_clients = max_clients;
        _password = password;
    }
    // Refuses: this server never opens a socket.
    bool start(const std::string&, const core::Json&) override { return false; }
    // Nothing to undo, since start() never succeeds; may be called at any time and repeatedly.
    void stop() override {}
    core::JsonObject diagnostics() const override {
        // Mixes constants with what the setters stored. A new object reports max_clients 4,
        // password_required false, video_quality 78 and video_max_width 960; after set_security(2,
        // "x") the first two become 2 and true.
        return core::JsonObject{{"running", false},
                                {"bind_host", "0.0.0.0"},
                                {"control_port", 43992},
                                {"client_count", 0},
                                {"max_clients", _max_clients},
                                {"password_required", !_password.empty()},
                                {"video_quality", _quality},
                                {"video_max_width", _max_width},
                                {"video_fps", 0},
                                {"clients", core::Json::array()}};
    }
    bool has_video_subscribers() const override { return false; }
    // Stored without conversion or range check, so diagnostics() returns exactly what the caller
    // passed.
    void set_video_stream_params(const core::Json& quality, const core::Json& max_width) override {
        _quality = quality;
        _max_width = max_width;
    }
    // Frames and the states below are dropped, so a test cannot read them back from this object.
    void broadcast_video_frame(const QImage&, const std::string&) override {}
    void set_runtime_state(const std::optional<core::JsonObject>&, const std::optional<core::JsonObject>&,
                           const std::optional<core::JsonObject>&,
                           const std::optional<core::JsonArray>&) override {}
    void set_tracker_state(const tracking::canvas::TrackerPositions&,
                           const core::OrderedMap<QString, std::int64_t>*) override {}

private:
    TrackerSupplier _tracker_supplier;
    // Kept as Json, like the setter's parameter, so a value of another type than a number survives
    // unchanged.
    core::Json _max_clients = 4;
    std::string _password;
    core::Json _quality = 78;
    core::Json _max_width = 960;
};

}  // namespace spotwright::workspace
