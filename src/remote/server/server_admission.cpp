/*
 * Sorts connections between the limited client places and the waiting room, and checks logins
 * against a password digest. admit puts a new connection into one of the two or turns it away;
 * log_in and hand_over move it from waiting to placed, and leave takes it out of both. The
 * settings and the places have a lock each, and no method here holds both at once. Calls to
 * ServerOutside and wake-ups of sessions come after the locks are released.
 */
#include "remote/server/server_admission.h"

#include <QCryptographicHash>
#include <algorithm>
#include <vector>

#include "core/log/log.h"
#include "remote/protocol.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

// Gives the raw 32 bytes, not hex text; they may include zero bytes, so the result must not be
// treated as a C string.
std::string sha256(const std::string& text) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256);
    return digest.toStdString();
}

// Compares every byte whatever the first difference, so the time taken tells nothing.
bool equal_in_constant_time(const std::string& a, const std::string& b) {
    // Both callers compare two SHA-256 digests, so the sizes match and this early exit reveals
    // nothing about the password.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // XOR leaves 0 only for equal bytes, and OR keeps any bit once set: 0x41 against 0x43
        // gives 0x02, so diff stays non-zero to the end.
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace

ServerAdmission::ServerAdmission(const RemoteServerLimits& limits, MonotonicClock clock,
                                 ServerOutside& outside)
    : _limits(limits), _outside(outside), _guard(limits, std::move(clock)) {}

bool ServerAdmission::set_security(int max_clients, const std::string& password) {
    const bool set = !password.empty();
    const std::string digest = set ? sha256(password) : std::string{};
    std::lock_guard lock(_settings_lock);
    // Lowering the limit removes nobody from _placed; it only keeps new sessions out until enough
    // have left.
    _max_clients = std::max(1, max_clients);
    bool revoke = false;
    // Setting the same password again keeps the generation, so sessions stay authorised. Going
    // from "a" to no password and back to "a" does raise it, because _password_set was false in
    // between. Sessions let in while the server was open carry the older generation and are
    // revoked too.
    if (set && (!_password_set || !equal_in_constant_time(digest, _password_digest))) {
        ++_password_generation;
        _current_generation.store(_password_generation);
        revoke = true;
    }
    _password_set = set;
    _password_digest = digest;
    return revoke;
}

int ServerAdmission::max_clients() const {
    std::lock_guard lock(_settings_lock);
    return _max_clients;
}

int ServerAdmission::limit() const {
    return std::max(1, max_clients());
}

bool ServerAdmission::password_required() const {
    std::lock_guard lock(_settings_lock);
    return _password_set;
}

bool ServerAdmission::check_password(const std::string& incoming_password, std::uint64_t& generation) const {
    bool set = false;
    std::string digest;
    {
        std::lock_guard lock(_settings_lock);
        set = _password_set;
        digest = _password_digest;
        // Copied under the same lock as the digest: if the password changes during the hashing
        // below, the caller holds the old generation, which is_authorised then rejects.
        generation = _password_generation;
    }
    if (!set) return true;
    return equal_in_constant_time(sha256(incoming_password), digest);
}

// Raising the generation revokes every earlier login at once, without visiting the records, and
// this check needs no lock.
bool ServerAdmission::is_authorised(const RemoteClientRecord& state) const {
    return state.auth_ok.load() && state.auth_generation.load() == _current_generation.load();
}

bool ServerAdmission::admit(const ClientPtr& state) {
    int limit = 1;
    {
        std::lock_guard lock(_settings_lock);
        limit = std::max(1, _max_clients);
        // Stored together with the generation under one lock, so a password set at this moment
        // cannot pair an open server's auth_ok with the new generation.
        state->auth_ok.store(!_password_set);
        state->auth_generation.store(_password_generation);
    }
    bool open_server = state->auth_ok.load();
    std::vector<ClientPtr> pushed_out;
    {
        std::lock_guard lock(_places_lock);
        if (static_cast<int>(_placed.size()) >= limit) {
            // At the limit only a login that takes the place of its own older session can come in:
            // the connection waits for its hello, and anything else it does is refused there.
            if (!std::any_of(_placed.begin(), _placed.end(), [&](const RemoteClientRecord* placed) {
                    return placed->client_host == state->client_host && placed->named.load();
                }))
                return false;
            // Changes only the local flag: the record keeps its auth_ok, but the connection waits
            // instead of taking a place.
            open_server = false;
        }
        if (open_server) {
            // An open server has no login: the connection counts from now on.
            place(*state);
        } else {
            state->waiting = true;
            // The stored iterator lets leave_waiting_room erase this entry without a search;
            // std::list keeps it valid while other entries come and go.
            state->waiting_place = _waiting_room.insert(_waiting_room.end(), state);
            std::size_t& of_host = _waiting_per_host[state->client_host];
            ++of_host;
            // Checked at every insertion, so one removal is enough: with a bound of 2, the third
            // connection of an address pushes out its first. The search cannot fail, as the new
            // connection is itself in the list.
            if (of_host > _limits.waiting_per_address) {
                const auto oldest =
                    std::find_if(_waiting_room.begin(), _waiting_room.end(),
                                 [&](const auto& c) { return c->client_host == state->client_host; });
                // The copy keeps the record alive, since leave_waiting_room drops the room's own
                // pointer and then still reads the record.
                pushed_out.push_back(*oldest);
                leave_waiting_room(**oldest);
            }
            while (_waiting_room.size() > _limits.waiting_in_all) {
                pushed_out.push_back(_waiting_room.front());
                leave_waiting_room(*_waiting_room.front());
            }
        }
    }
    if (open_server) _outside.clients_changed();
    for (const auto& other : pushed_out) {
        // The flag goes up before the wake-up, so that a session woken in pause_session finds it
        // when it looks again.
        other->evicted.store(true);
        other->waker.wake();
        LOG.log_once(core::log::Level::Info, "waiting room full " + other->client_host,
                     "Remote connections from " + other->client_host +
                         " that have not logged in are closed, oldest first, to make room for newer ones");
    }
    return true;
}

bool ServerAdmission::log_in(const ClientPtr& state) {
    const int most = limit();
    {
        std::lock_guard lock(_places_lock);
        // A session of a run that has ended is on its way out: it takes no place of the next run.
        if (!state->listed.load() || _placed.contains(state.get())) return true;
        // Counting and placing share one lock, so two logins cannot both take the last place: with
        // a limit of 4 and 3 placed, the first makes it 4 and the second gets false and stays in
        // the waiting room.
        if (static_cast<int>(_placed.size()) >= most) return false;
        place(*state);
        leave_waiting_room(*state);
    }
    _outside.clients_changed();
    return true;
}

void ServerAdmission::hand_over(RemoteClientRecord& older, const ClientPtr& newer) {
    bool changed = false;
    {
        std::lock_guard lock(_places_lock);
        // The limit is not checked here because the newer session only fills the place just freed.
        // If the older one held none, the newer gets none and stays where it is.
        changed = _placed.erase(&older) > 0;
        older.counted.store(false);
        leave_waiting_room(older);
        // A session of a run that has ended takes no place, as in log_in.
        if (changed && newer->listed.load() && !_placed.contains(newer.get())) {
            place(*newer);
            leave_waiting_room(*newer);
        }
    }
    if (changed) _outside.clients_changed();
}

void ServerAdmission::leave_waiting_room(RemoteClientRecord& state) {
    // waiting_place is valid only while waiting is true, so this test also makes a repeated call
    // harmless.
    if (!state.waiting) return;
    state.waiting = false;
    _waiting_room.erase(state.waiting_place);
    const auto found = _waiting_per_host.find(state.client_host);
    // Dropping an entry that reaches 0 keeps the map from growing with every address ever seen.
    if (found != _waiting_per_host.end() && --found->second == 0) _waiting_per_host.erase(found);
}

void ServerAdmission::place(RemoteClientRecord& state) {
    // The set holds plain pointers that keep nothing alive: a record must be taken out through
    // leave, hand_over or clear before it is destroyed.
    _placed.insert(&state);
    state.counted.store(true);
}

void ServerAdmission::leave(RemoteClientRecord& state) {
    bool was_placed = false;
    {
        std::lock_guard lock(_places_lock);
        // Only a session that held a place changes the count, so a departing waiter or a second
        // call notifies nobody.
        was_placed = _placed.erase(&state) > 0;
        state.counted.store(false);
        leave_waiting_room(state);
    }
    if (was_placed) _outside.clients_changed();
}

void ServerAdmission::clear() {
    std::lock_guard lock(_places_lock);
    for (RemoteClientRecord* state : _placed) state->counted.store(false);
    _placed.clear();
    // Must be reset before the list is emptied: a later leave would otherwise erase through an
    // iterator that no longer points anywhere.
    for (const auto& state : _waiting_room) state->waiting = false;
    _waiting_room.clear();
    _waiting_per_host.clear();
}

std::size_t ServerAdmission::placed_count() const {
    std::lock_guard lock(_places_lock);
    return _placed.size();
}

bool ServerAdmission::at_capacity() const {
    const int most = limit();
    std::lock_guard lock(_places_lock);
    return static_cast<int>(_placed.size()) >= most;
}

void ServerAdmission::login_failed(const std::string& host) {
    // Waiting connections are woken only when the guard answers true; other failures end here.
    if (!_guard.failed(host)) return;
    std::vector<ClientPtr> waiting;
    {
        std::lock_guard lock(_places_lock);
        for (const auto& state : _waiting_room) {
            if (state->client_host == host) waiting.push_back(state);
        }
    }
    for (const auto& state : waiting) state->waker.wake();
}

void ServerAdmission::refuse_login(const ClientPtr& state, bool wrong_password) {
    const std::optional<double> turn =
        _guard.reserve_refusal(state->client_host, _limits.login_refusal_spacing_s);
    // Blocks the session thread until its turn. No turn, or a session aborted, too slow or evicted
    // during the pause, means no message and no log entry. The blocked message is built after the
    // pause, so it reflects the guard at the time of sending.
    if (!turn || !pause_session(*state, *turn)) return;
    send_message(state,
                 core::JsonObject{{"type", MessageType::ERROR},
                                  {"code", ErrorCode::AUTH_FAILED},
                                  {"message", wrong_password ? std::string("Invalid remote password.")
                                                             : _guard.blocked_message(state->client_host)}});
    _outside.log("Remote client auth failed: " + state->client_id);
}

}  // namespace spotwright::remote
