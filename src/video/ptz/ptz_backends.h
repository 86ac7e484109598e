// The PTZ backend layer: the contract every backend offers, its two shared types, the process-wide
// ONVIF client state and the ONVIF backend.
//
// Backends are made and used on the PTZ worker's thread only, one call at a time; they hold no lock.
// Every failure is a PtzBackendError with a message meant for the operator; the error that caused it
// (the ONVIF client's) is nested inside it (std::nested_exception).
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "video/ptz/onvif_client.h"

namespace spotwright::video::ptz {

struct PtzPreset {
    QString token;
    QString name;
    bool operator==(const PtzPreset&) const = default;
};

class PtzBackendError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An operation the backend does not provide.
class PtzNotImplementedError : public std::logic_error {
public:
    PtzNotImplementedError() : std::logic_error("") {}
};

class PtzBackend {
public:
    virtual ~PtzBackend() = default;
    virtual void connect();
    virtual void disconnect();
    virtual void continuous_move(double pan_speed, double tilt_speed, double zoom_speed);
    virtual void stop();
    virtual std::vector<PtzPreset> get_presets();
    virtual void goto_preset(const QString& preset_token);
    virtual QString set_preset(const QString& name,
                               const std::optional<QString>& preset_token = std::nullopt);
};

// The ONVIF client's camera-client entry point: makes a client for one camera.
using OnvifCameraFactory =
    std::function<std::unique_ptr<OnvifClient>(const QString& host, int port, const QString& username,
                                               const QString& password, const OnvifClientOptions&)>;

// The process-wide ONVIF client state: the entry point, or none with the reason in `import_error`.
struct OnvifClientState {
    OnvifCameraFactory camera;
    QString import_error;
};

// Decides the process-wide state; called once at start-up before any backend exists (later calls
// change nothing).
void init_onvif_client();
// The state init_onvif_client decided; unavailable until it ran.
const OnvifClientState& onvif_client_state();

// For tests: replaces the process-wide state while it lives (the only way to make the client unavailable).
class ScopedOnvifClientState {
public:
    explicit ScopedOnvifClientState(OnvifClientState state);
    ~ScopedOnvifClientState();
    ScopedOnvifClientState(const ScopedOnvifClientState&) = delete;
    ScopedOnvifClientState& operator=(const ScopedOnvifClientState&) = delete;

private:
    OnvifClientState _saved;
};

// How long the Stop sent before a moving camera's connection is dropped may take at most.
inline constexpr std::chrono::milliseconds FINAL_STOP_DEADLINE{1000};

class OnvifBackend : public PtzBackend {
public:
    // Never contacts the camera. `options` reach the client (deadline, clock, nonce source).
    explicit OnvifBackend(const QString& host, int port = 80, const QString& username = {},
                          const QString& password = {}, OnvifClientOptions options = {});
    ~OnvifBackend() override;

    // Throws PtzBackendError; a failed connect keeps an earlier connection.
    void connect() override;
    // Forgets the connection. If a continuous move is still running it first sends a Stop, best
    // effort and bounded by FINAL_STOP_DEADLINE, also while the thread is quitting. Never fails.
    void disconnect() override;
    void _ensure_connected() const;
    // Limits a speed to -1..1; NaN gives 0 (a NaN must never mean full speed).
    static double _clamp_speed(double v);
    void continuous_move(double pan_speed, double tilt_speed, double zoom_speed) override;
    void stop() override;
    std::vector<PtzPreset> get_presets() override;
    void goto_preset(const QString& preset_token) override;
    QString set_preset(const QString& name,
                       const std::optional<QString>& preset_token = std::nullopt) override;

    QString host;
    int port;
    QString username;
    QString password;

private:
    OnvifClientOptions _options;
    // The client is the camera, media and PTZ service in one: the three fields share it.
    std::shared_ptr<OnvifClient> _camera;
    std::shared_ptr<OnvifClient> _media;
    std::shared_ptr<OnvifClient> _ptz;
    QString _profile_token;
    bool _moving = false;       // a continuous move was sent and no Stop has gone through since
    int _moves_unanswered = 0;  // moves sent whose call has not returned (a Stop can run beside one)
};

}  // namespace spotwright::video::ptz
