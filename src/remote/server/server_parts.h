// The parts of one tracker server, built together and kept alive together: the server object holds
// them, and so does every thread it started, for as long as that thread runs. Each part is given the
// parts it works with, which are declared (and so built) before it.
#pragma once

#include "remote/server/client_table.h"
#include "remote/server/input_mailbox.h"
#include "remote/server/server_admission.h"
#include "remote/server/server_commands.h"
#include "remote/server/server_outside.h"
#include "remote/server/server_services.h"
#include "remote/server/server_sessions.h"
#include "remote/server/server_snapshot.h"
#include "remote/server/server_threads.h"
#include "remote/server/video_relay.h"

namespace spotwright::remote {

struct ServerParts {
    // `services` with every member set.
    ServerParts(const RemoteServerServices& services, const RemoteServerLimits& limits,
                ServerOutside::Signals events)
        : outside(services.tracker_supplier, std::move(events)),
          threads(services.thread_starter),
          admission(limits, services.clock, outside),
          relay(services.jpeg_encoder_factory, services.video_socket_factory, services.clock,
                limits.encode_wait),
          clients(admission, snapshot, outside),
          commands(limits, services.clock, admission, clients, snapshot, relay, inputs, outside),
          sessions(limits, services.clock, threads, admission, clients, commands, snapshot, outside) {}

    ServerOutside outside;
    ServerThreads threads;
    ServerAdmission admission;
    ServerSnapshot snapshot;
    VideoRelay relay;
    InputMailbox inputs;
    ClientTable clients;
    ServerCommands commands;
    ServerSessions sessions;
};

}  // namespace spotwright::remote
