// Who gets in: the client limit and the shared password, the places of the limit, the waiting room
// of the connections that have not logged in yet, and the refusals of failed logins with their
// guard. Any thread; it locks itself.
//
// The limit counts the sessions that have logged in, and so do the program's screens (the client
// count and list): every change of that number is told through ServerOutside::clients_changed, and
// nothing else a connection does is. On a password server a connection waits for its hello outside
// the limit, in a waiting room bounded per peer address and in all (past either
// bound the oldest waiting connection goes) that it must leave within the hello time-out; so
// connections that never log in cannot keep an operator out. On an open server every connection is
// logged in from the start and takes its place at once. At the limit, a connection from the address of
// a session that logged in with an operator name waits in the room as well, on either server: only a
// login of that operator, which takes the older session's place, gets it in.
//
// Security: the server keeps only the password's SHA-256 digest, and compares digests in constant
// time.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>

#include "remote/server/login_guard.h"
#include "remote/server/server_client.h"
#include "remote/server/server_outside.h"
#include "remote/server/server_services.h"

namespace spotwright::remote {

class ServerAdmission {
public:
    ServerAdmission(const RemoteServerLimits& limits, MonotonicClock clock, ServerOutside& outside);

    // The limit (at least 1) and the password (empty: an open server). True when a new non-empty
    // password revoked the authentications granted before it.
    bool set_security(int max_clients, const std::string& password);
    int max_clients() const;
    bool password_required() const;
    // Whether the password opens the server, and the password generation it was checked under.
    bool check_password(const std::string& incoming_password, std::uint64_t& generation) const;
    // auth_ok granted under the current password generation.
    bool is_authorised(const RemoteClientRecord& state) const;

    // Takes a new connection in: false when the logged-in sessions fill the limit, unless one of them
    // logged in with an operator name from the connection's address (a tablet that comes back may
    // take its own place). An open server's connection takes its place now; a password server's, and
    // one let in at the limit, goes to the waiting room, and the connections it pushes out are told
    // to close.
    bool admit(const ClientPtr& state);
    // Gives the session its place once its hello was accepted; false when the limit is full.
    bool log_in(const ClientPtr& state);
    // A new login of the operator of `older` from its address: the older session's place goes to
    // `newer` in one step, so no other connection can take it between the two.
    void hand_over(RemoteClientRecord& older, const ClientPtr& newer);
    // The connection has gone, or will not start: its place and its waiting place are given back.
    void leave(RemoteClientRecord& state);
    // The run ended: every place and the waiting room are emptied.
    void clear();
    bool at_capacity() const;
    // The connections that hold a place of the limit.
    std::size_t placed_count() const;

    bool login_blocked(const std::string& host) { return _guard.blocked(host); }
    // A failed login; an address refused from now on has its waiting connections woken, so each
    // closes before reading further.
    void login_failed(const std::string& host);
    void login_succeeded(const std::string& host) { _guard.succeeded(host); }
    // Sends the refusal of a login (code auth_failed) once the address's next refusal is due:
    // "Invalid remote password." for a password that was checked, "Too many failed logins; try
    // again in N s." for a hello of an address that is refused unchecked. A refusal waits at most one
    // refusal spacing for its turn: past that, or when the session had to close first, nothing is
    // sent and the session closes at once, so a flood of connections from one address parks no
    // thread. The session thread.
    void refuse_login(const ClientPtr& state, bool wrong_password);

private:
    void leave_waiting_room(RemoteClientRecord& state);  // requires _places_lock
    void place(RemoteClientRecord& state);               // requires _places_lock
    int limit() const;

    const RemoteServerLimits _limits;
    ServerOutside& _outside;
    LoginGuard _guard;  // locks itself

    mutable std::mutex _settings_lock;  // guards the members below
    int _max_clients = 4;
    bool _password_set = false;
    std::string _password_digest;            // SHA-256 of the password; the password itself is not kept
    std::uint64_t _password_generation = 0;  // raised by every new non-empty password
    std::atomic<std::uint64_t> _current_generation{0};  // mirrors _password_generation for quick reads

    mutable std::mutex _places_lock;  // guards the members below and the records' waiting places
    // The connections counted by the limit: logged in, or an open server's on their way in.
    std::unordered_set<RemoteClientRecord*> _placed;
    // Connections of a password server that have not logged in yet, oldest first, and their number
    // per peer address.
    std::list<ClientPtr> _waiting_room;
    std::map<std::string, std::size_t> _waiting_per_host;
};

}  // namespace spotwright::remote
