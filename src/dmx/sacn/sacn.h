// What every part of the sACN transport shares: constants, the sender and receiver configuration
// records the DMX engine fills in, the CID and listener forms, the "dmx.sacn" logger and the one-time
// set-up that turns the death of an E1.31 sending thread into one warning.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/log/log.h"
#include "core/thread_failure.h"
#include "net/udp_socket.h"

namespace spotwright::dmx::sacn {

inline constexpr uint16_t SACN_PORT = 5568;
inline constexpr int SEND_HZ = 30;
inline constexpr int DEFAULT_PRIORITY = 100;
inline constexpr const char* SOURCE_NAME = "Spotwright";
inline constexpr uint16_t SENDER_BIND_PORT = 0;
inline constexpr const char* MULTICAST_MODE = "multicast";
inline constexpr const char* THREAD_MARKER = "sACN";
inline constexpr int MIN_PRIORITY = 0;
inline constexpr int MAX_PRIORITY = 200;

// A normalised E1.31 source CID: each value 0..255; 16 of them when read from a sender or a packet.
using CidTuple = std::vector<uint8_t>;

// Configuration of one sender (one group of sACN output rows sharing mode and destination).
struct SacnConfig {
    std::string bind_ip;
    std::string mode;  // "multicast" selects multicast; anything else unicast to dest_ip
    std::string dest_ip;
    int priority = DEFAULT_PRIORITY;

    // What is wrong with the record, or nothing: a priority outside 0..200.
    std::optional<std::string> validate() const;
};

// Configuration of one receiver.
struct SacnReceiverConfig {
    std::string bind_ip;  // may be empty
    std::set<int> universes;
    std::set<CidTuple> ignore_cids;
};

// A listener of the shared receive endpoint: the datagram and its sender's address.
using SacnPacketListener = std::function<void(std::span<const uint8_t> data, const net::SocketAddress& from)>;

// The transport's logger.
core::log::Logger& sacn_log();

// The one-time set-up; runs once per process however often it is called (senders and receivers call
// it on construction). Installs sacn_thread_excepthook, remembering the handler it replaces.
void ensure_sacn_setup();

namespace detail {
// The transport's thread-failure handler: a failure of a thread whose name contains "sACN" becomes a
// WARNING on "dmx.sacn"; every other report goes to the handler that was installed before.
void sacn_thread_excepthook(const core::log_config::ThreadFailureReport& report);
// Replaces the handler sacn_thread_excepthook passes foreign reports to; returns the one it replaces.
core::log_config::ThreadFailureHandler set_prev_thread_excepthook_for_tests(
    core::log_config::ThreadFailureHandler handler);
}  // namespace detail

// Transport-wide settings that tests change to run side by side on one host: the UDP port the
// receive endpoint binds and senders send to, and the monotonic clock (seconds) of the endpoint's
// no-data watchdog. Read when a sender or endpoint is created.
struct SacnTransportOptions {
    uint16_t port = SACN_PORT;
    std::function<double()> clock;  // empty: the steady clock
};
void set_sacn_transport_options(SacnTransportOptions options);
SacnTransportOptions sacn_transport_options();
double monotonic_seconds();

}  // namespace spotwright::dmx::sacn
