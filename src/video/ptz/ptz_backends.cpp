/*
 * Connects to an ONVIF camera, sends it move, stop and preset requests, and turns what goes wrong
 * in an exchange into errors an operator can read. A process-wide client state holds the factory
 * from which connect() makes a client; it has to be set up first, or connecting is refused.
 * connect() picks one media profile and stores its token, which the later camera requests pass
 * along. A moving flag and a count of unanswered moves decide whether disconnect() still has to
 * send a Stop.
 */
#include "video/ptz/ptz_backends.h"

#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <string>

#include "core/log/cxx_abi.h"

namespace spotwright::video::ptz {

namespace {

// Obtains the ONVIF client: our own, compiled in, so this always succeeds.
std::pair<OnvifCameraFactory, QString> load_onvif_camera();

// Built on first use and already filled with a reason, so a caller that comes before
// init_onvif_client() gets an explained refusal from connect().
OnvifClientState& state() {
    static OnvifClientState s{nullptr, QStringLiteral("the ONVIF client was not set up at start-up")};
    return s;
}

std::string text(const QString& s) {
    return s.toStdString();
}

// Runs one camera exchange; any error it raises becomes a PtzBackendError with `prefix` in front of
// its message, the error nested inside. A thread being cancelled unwinds untouched.
template <typename Call>
auto guarded(const char* prefix, Call call) {
    try {
        return call();
    } catch (core::ForcedUnwind&) {
        throw;
    } catch (const std::exception& e) {
        // Has to run inside the handler, because throw_with_nested picks up the exception being
        // handled. The worker later digs that nested error out to tell a network failure from a
        // refusal.
        std::throw_with_nested(PtzBackendError(std::string(prefix) + e.what()));
    } catch (...) {
        std::throw_with_nested(PtzBackendError(prefix));
    }
}

}  // namespace

// The base versions throw a logic_error, not a PtzBackendError, so a handler for backend errors
// alone does not catch an operation that a backend left out.
void PtzBackend::connect() {
    throw PtzNotImplementedError();
}
void PtzBackend::disconnect() {
    throw PtzNotImplementedError();
}
void PtzBackend::continuous_move(double, double, double) {
    throw PtzNotImplementedError();
}
void PtzBackend::stop() {
    throw PtzNotImplementedError();
}
std::vector<PtzPreset> PtzBackend::get_presets() {
    throw PtzNotImplementedError();
}
void PtzBackend::goto_preset(const QString&) {
    throw PtzNotImplementedError();
}
QString PtzBackend::set_preset(const QString&, const std::optional<QString>&) {
    throw PtzNotImplementedError();
}

namespace {

std::pair<OnvifCameraFactory, QString> load_onvif_camera() {
    OnvifCameraFactory factory = [](const QString& host, int port, const QString& username,
                                    const QString& password, const OnvifClientOptions& options) {
        return std::make_unique<OnvifClient>(host, port, username, password, options);
    };
    return {std::move(factory), QString()};
}

}  // namespace

void init_onvif_client() {
    static std::once_flag once;
    // A later call does not overwrite the state, so a replacement put in by ScopedOnvifClientState
    // survives it once the first call has run.
    std::call_once(once, [] {
        auto [camera, error] = load_onvif_camera();
        state() = OnvifClientState{std::move(camera), std::move(error)};
    });
}

const OnvifClientState& onvif_client_state() {
    return state();
}

// The old state is copied in the initializer, before the body overwrites it. Nested replacements
// therefore unwind in reverse order, each putting back what it found.
ScopedOnvifClientState::ScopedOnvifClientState(OnvifClientState replacement) : _saved(state()) {
    state() = std::move(replacement);
}
ScopedOnvifClientState::~ScopedOnvifClientState() {
    state() = std::move(_saved);
}

OnvifBackend::OnvifBackend(const QString& host_, int port_, const QString& username_,
                           const QString& password_, OnvifClientOptions options)
    : host(host_.trimmed()),
      port(port_),
      username(username_),
      password(password_),
      _options(std::move(options)) {}

OnvifBackend::~OnvifBackend() = default;

void OnvifBackend::connect() {
    const auto& client = onvif_client_state();
    if (!client.camera)
        throw PtzBackendError("ONVIF backend unavailable. " + text(client.import_error) +
                              ". ONVIF support is not part of this build.");
    if (host.isEmpty()) throw PtzBackendError("ONVIF camera IP/host is required.");
    if (port <= 0) throw PtzBackendError("ONVIF port must be > 0.");

    auto [camera, profiles] = guarded("ONVIF connection failed: ", [&] {
        // The client stays in locals until every check has passed. If opening it, listing profiles
        // or finding a token throws, the fields still hold the earlier connection.
        std::shared_ptr<OnvifClient> c = client.camera(host, port, username, password, _options);
        c->open();
        auto p = c->get_profiles();
        return std::make_pair(std::move(c), std::move(p));
    });
    if (profiles.empty()) throw PtzBackendError("ONVIF camera returned no media profiles.");
    auto chosen = std::find_if(profiles.begin(), profiles.end(),
                               [](const soap::ProfileInfo& p) { return p.has_ptz_configuration; });
    // With no PTZ-capable profile the first one is used: for profiles A (no PTZ) and B (PTZ) the
    // choice is B, for A alone it is A.
    if (chosen == profiles.end()) chosen = profiles.begin();
    const QString token = chosen->token.value_or(QString()).trimmed();
    if (token.isEmpty()) throw PtzBackendError("ONVIF profile token not available.");

    _camera = camera;
    _media = camera;
    _ptz = camera;
    _profile_token = token;
    _moving = false;
}

void OnvifBackend::disconnect() {
    if (_moving && _ptz && !_profile_token.isEmpty()) {
        // Never leave a camera panning into its end stop after the operator let go.
        try {
            // The shorter limit wins: a client deadline of 5000 ms is cut to 1000 ms, one of 300
            // ms stays 300 ms.
            _ptz->stop(_profile_token, WaitMode::Uninterruptible,
                       std::min(FINAL_STOP_DEADLINE, _ptz->deadline()));
        } catch (core::ForcedUnwind&) {
            // Cancellation must be rethrown; the catch-all below would otherwise swallow the
            // thread's unwinding.
            throw;
        } catch (...) {
            // Best effort: the connection is dropped whatever the camera said.
        }
    }
    _camera.reset();
    _media.reset();
    _ptz.reset();
    _profile_token.clear();
    _moving = false;
}

void OnvifBackend::_ensure_connected() const {
    if (!_ptz || _profile_token.isEmpty()) throw PtzBackendError("PTZ backend is not connected.");
}

double OnvifBackend::_clamp_speed(double v) {
    // NaN has to be caught first: every comparison with it is false, so the next line would turn
    // it into 1.0, full speed. Other values are cut at both ends: 1.7 gives 1.0, and -3 passes the
    // first step and becomes -1.0 in the second.
    if (std::isnan(v)) return 0.0;
    const double upper = v < 1.0 ? v : 1.0;
    return upper > -1.0 ? upper : -1.0;
}

void OnvifBackend::continuous_move(double pan_speed, double tilt_speed, double zoom_speed) {
    _ensure_connected();
    const double pan = _clamp_speed(pan_speed);
    const double tilt = _clamp_speed(tilt_speed);
    const double zoom = _clamp_speed(zoom_speed);
    // An axis group left empty is not commanded. Speeds (0.5, 0, 0) send the pair (0.5, 0.0) and
    // no zoom; (0, 0, -2) send zoom -1.0 alone.
    std::optional<std::pair<double, double>> pan_tilt;
    std::optional<double> zoom_x;
    // Written as +0.0 so a negative zero never reaches the camera.
    if (pan != 0.0 || tilt != 0.0) pan_tilt = std::make_pair(pan + 0.0, tilt + 0.0);
    if (zoom != 0.0) zoom_x = zoom;
    // All-zero speeds send nothing, so they do not end a running move; that takes stop().
    if (!pan_tilt && !zoom_x) return;
    guarded("ONVIF move failed: ", [&] {
        // From here on the camera may be moving, even if the reply goes astray.
        _moving = true;
        ++_moves_unanswered;
        // The count falls on a throw too, while _moving stays true: a failed move may still have
        // reached the camera.
        const auto answered = qScopeGuard([this] { --_moves_unanswered; });
        _ptz->continuous_move(_profile_token, pan_tilt, zoom_x);
    });
}

void OnvifBackend::stop() {
    _ensure_connected();
    // If this throws, _moving keeps its value, and disconnect() will still try a Stop of its own.
    guarded("ONVIF stop failed: ", [&] { _ptz->stop(_profile_token); });
    // A move still unanswered may reach the camera after this Stop: it may be moving yet.
    if (_moves_unanswered == 0) _moving = false;
}

std::vector<PtzPreset> OnvifBackend::get_presets() {
    _ensure_connected();
    const auto entries =
        guarded("ONVIF preset list failed: ", [&] { return _ptz->get_presets(_profile_token); });
    std::vector<PtzPreset> out;
    for (const auto& entry : entries) {
        const QString token = entry.token.value_or(QString()).trimmed();
        // A preset without a token could not be recalled, so it is left out. One without a name is
        // kept: token 4 is listed as "Preset 4".
        if (token.isEmpty()) continue;
        QString name = entry.name.value_or(QString()).trimmed();
        if (name.isEmpty()) name = QStringLiteral("Preset ") + token;
        out.push_back(PtzPreset{token, name});
    }
    return out;
}

void OnvifBackend::goto_preset(const QString& preset_token) {
    _ensure_connected();
    const QString token = preset_token.trimmed();
    if (token.isEmpty()) throw PtzBackendError("Preset token is required.");
    guarded("ONVIF goto preset failed: ", [&] { _ptz->goto_preset(_profile_token, token); });
}

QString OnvifBackend::set_preset(const QString& name, const std::optional<QString>& preset_token) {
    _ensure_connected();
    const QString preset_name = name.trimmed();
    if (preset_name.isEmpty()) throw PtzBackendError("Preset name is required.");
    const QString token = preset_token.value_or(QString()).trimmed();
    // No token asks the camera for a new preset; a token names the one to store over.
    const std::optional<QString> sent = token.isEmpty() ? std::nullopt : std::optional<QString>(token);
    const auto reply = guarded("ONVIF set preset failed: ",
                               [&] { return _ptz->set_preset(_profile_token, preset_name, sent); });
    const QString returned = reply.value_or(QString());
    // A camera may leave the token out of its reply. Storing over preset 3 then still returns 3,
    // while a new preset returns an empty text.
    return (returned.isEmpty() ? token : returned).trimmed();
}

}  // namespace spotwright::video::ptz
