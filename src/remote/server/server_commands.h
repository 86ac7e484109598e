// The control-message handler of the tracker server: the hello handshake (protocol and application
// versions, the shared password, the operator name), the authentication gate, and the commands of an
// authenticated client (the tracker list, tracker selection with its exclusive lock, tracker move and
// rise handed to the GUI thread through the input mailbox, the video subscription). Every reply goes
// through the client's send queue. The session threads.
#pragma once

#include <cstdint>
#include <string>

#include "core/json.h"
#include "remote/server/client_table.h"
#include "remote/server/input_mailbox.h"
#include "remote/server/server_admission.h"
#include "remote/server/server_client.h"
#include "remote/server/server_outside.h"
#include "remote/server/server_services.h"
#include "remote/server/server_snapshot.h"
#include "remote/server/video_relay.h"
#include "remote/server/window_tally.h"

namespace spotwright::remote {

class ServerCommands {
public:
    ServerCommands(const RemoteServerLimits& limits, MonotonicClock clock, ServerAdmission& admission,
                   ClientTable& clients, ServerSnapshot& snapshot, VideoRelay& relay, InputMailbox& inputs,
                   ServerOutside& outside);

    // One decoded message of the session: false when the session is to close. Only the handshake
    // and the authentication gate close sessions; every command keeps them.
    bool handle_message(const ClientPtr& state, const core::JsonObject& msg);
    // Refuses the session a place: the limit's rejection line and its `log` line. False, to close it.
    bool refuse_at_limit(const ClientPtr& state);
    // The session left the table: its locks and video subscriptions go with it.
    void session_ended(const ClientPtr& state);
    // Gives up every tracker lock of the client; when one went, tells the clients and the GUI, and the
    // session log names `who` let go of each.
    void release_client_locks(const std::string& client_id, const std::string& who);
    // Logs how often each client took, let go of or was refused one tracker beyond the first few of
    // a window that have lines of their own, for the windows that have passed; all of them when
    // `all`. So a client selecting in a loop costs the log a few lines a tracker and minute.
    void log_repeated_selections(bool all);

private:
    bool handle_hello(const ClientPtr& state, const core::JsonObject& msg);
    // A login of `operator_name` from the session's address ends the older sessions of the same
    // operator from that address (a tablet that reconnects before its old connection has timed
    // out): each gives up its place of the limit at once and closes, and the first one's locks and
    // selection pass to this session when it holds none. Each is told why in an error line without a
    // code, and the first's place of the limit passes to this session. Logged as superseded. True
    // when a lock passed.
    bool supersede_older_logins(const ClientPtr& state, const std::string& operator_name);

    void handle_command(const ClientPtr& state, const std::string& type, const core::JsonObject& msg);
    void select_tracker(const ClientPtr& state, const core::JsonObject& msg);
    void tracker_move(const ClientPtr& state, const core::JsonObject& msg);
    void tracker_rise(const ClientPtr& state, const core::JsonObject& msg);
    void video_subscribe(const ClientPtr& state, const core::JsonObject& msg);
    // The record's selected tracker, trimmed; replies "No tracker selected" when there is none.
    std::string selected_tracker_or_reply(const ClientPtr& state);
    void queue_input(const ClientPtr& state, const std::string& tracker,
                     const std::optional<std::pair<double, double>>& move, std::int64_t rise);
    // The selection line "Remote <who> <what> tracker '<tracker>'<detail>", or its count when the
    // client did the same with the tracker more than a few times within the window.
    void log_selection(RemoteClientRecord& state, const char* what, const std::string& tracker,
                       const std::string& detail = {});

    const MonotonicClock _clock;
    ServerAdmission& _admission;
    ClientTable& _clients;
    ServerSnapshot& _snapshot;
    VideoRelay& _relay;
    InputMailbox& _inputs;
    ServerOutside& _outside;
    WindowTally _repeated_selections;  // locks itself
};

}  // namespace spotwright::remote
