// OLA's daemon (olad, Debian 12's ola 0.10.9) as a reference for what sending DMX costs: a set of
// daemons in the calling process's network namespace, each with a configuration of its own and fed
// by a client of this process over OLA's RPC port, at 30 Hz. scripts/bench-tools unpacks the daemon
// under <build folder>/bench-tools/ola (SPOTWRIGHT_OLA_ROOT names another folder); nothing of it is
// installed on the machine.
//
// The daemon refuses to run as root: it runs as nobody (setpriv), its configuration in a folder of
// its own that it may write. Every plugin but the one the layout names is switched off, so the
// daemon touches no serial port or USB device; its web server is off.
//
// OLA 0.10's Art-Net node sends on four ports ("Invalid artnet port id 4" for a fifth, though it
// lists up to 16), each port's address the node's subnet and the low nibble of the universe patched
// to it, so 64 Art-Net universes take sixteen daemons, with RPC ports of their own; its E1.31 node
// takes 64 output ports in one daemon.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../tests/show/wire_reader.h"

namespace spotwright::bench::ola {

inline std::filesystem::path root(const std::filesystem::path& build) {
    const char* set = std::getenv("SPOTWRIGHT_OLA_ROOT");
    return set != nullptr && *set != '\0' ? std::filesystem::path(set) : build / "bench-tools" / "ola";
}

inline std::filesystem::path daemon_path(const std::filesystem::path& build) {
    return root(build) / "usr" / "bin" / "olad";
}

// One daemon of a layout: the plugin it runs, the subnet of its Art-Net node, its universes (OLA's
// universe ids, output port p patched to universes[p]) and its RPC port.
struct DaemonSpec {
    enum class Plugin { ArtNet, E131 };
    Plugin plugin = Plugin::ArtNet;
    int subnet = 0;
    std::vector<int> universes;
    int rpc_port = 9010;
    // On a network namespace of its own, as on a host of its own, rather than the show machine's.
    bool own_host = false;
};

// OLA's RPC framing: a 32-bit header (version 1 in the top four bits, the size below), in the host's
// order, then an RpcMessage; StreamDmxData is a stream request that has no answer.
inline void put_varint(std::string& out, std::uint32_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

inline std::string stream_dmx_data(int universe, const std::array<std::uint8_t, 512>& data) {
    std::string dmx;
    dmx.push_back(0x08);  // universe
    put_varint(dmx, static_cast<std::uint32_t>(universe));
    dmx.push_back(0x12);  // data
    put_varint(dmx, static_cast<std::uint32_t>(data.size()));
    dmx.append(reinterpret_cast<const char*>(data.data()), data.size());
    dmx.push_back(0x18);  // priority
    put_varint(dmx, 100);
    static const std::string name = "StreamDmxData";
    std::string message;
    message.push_back(0x08);  // type: stream request
    put_varint(message, 10);
    message.push_back(0x10);  // id
    put_varint(message, 0);
    message.push_back(0x1A);  // method name
    put_varint(message, static_cast<std::uint32_t>(name.size()));
    message += name;
    message.push_back(0x22);  // the request
    put_varint(message, static_cast<std::uint32_t>(dmx.size()));
    message += dmx;
    const std::uint32_t header = (1u << 28) | static_cast<std::uint32_t>(message.size());
    std::string framed(reinterpret_cast<const char*>(&header), sizeof header);
    return framed + message;
}

// Starts `argv` (argv[0] a full path) as a process group of its own, its output to `log`; the
// child's pid, or -1. Between fork and exec the child only calls what is safe there.
inline pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::setpgid(0, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// A UDP socket in the calling thread's namespace bound to the Art-Net port beside the daemon's, for
// reading what a daemon on a host of its own broadcasts; -1 when none could be made.
inline int artnet_listener() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(6454);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class Daemons {
public:
    // `feeds` clients per daemon stream every universe; with two, the daemon merges them (HTP), the
    // first holding the show's values, the second a console's moving ones. A daemon sends a universe
    // each time a client updates it, so the clients update each universe 30 times a second in all:
    // one at 30 Hz, two at 15 Hz each, in turn. `changing`: the show's values move with every update,
    // as the program's do when every fixture follows a moving tracker.
    Daemons(std::vector<DaemonSpec> specs, int feeds, bool changing = false)
        : _specs(std::move(specs)), _feeds(feeds), _changing(changing) {}
    ~Daemons() { stop(); }
    Daemons(const Daemons&) = delete;
    Daemons& operator=(const Daemons&) = delete;

    // Starts the daemons and their clients; false (with `why`, and what the daemons said) when a
    // daemon did not start or took no client within 20 s.
    bool start(const std::filesystem::path& build, std::string& why) {
        const auto olad = daemon_path(build);
        if (!std::filesystem::exists(olad)) {
            why = "OLA's daemon is not unpacked at " + olad.string() + ": run scripts/bench-tools";
            return false;
        }
        // Not under TMPDIR, which may be a folder only its owner may enter.
        _dir = std::filesystem::path("/tmp") / ("sw-bench-ola-" + std::to_string(::getpid()));
        std::filesystem::remove_all(_dir);
        const auto libs = root(build) / "usr" / "lib" / "x86_64-linux-gnu";
        const auto more_libs = root(build) / "lib" / "x86_64-linux-gnu";
        for (std::size_t i = 0; i < _specs.size(); ++i) {
            const DaemonSpec& spec = _specs[i];
            const auto config = _dir / std::to_string(i);
            write_config(config, spec);
            const std::vector<std::string> argv = {
                "/usr/bin/setpriv",
                "--reuid=nobody",
                "--regid=nogroup",
                "--clear-groups",
                "env",
                "LD_LIBRARY_PATH=" + libs.string() + ":" + more_libs.string(),
                olad.string(),
                "--no-http",
                "--no-register-with-dns-sd",
                "--config-dir",
                config.string(),
                "--log-level",
                "2",
                "--rpc-port",
                std::to_string(spec.rpc_port)};
            // A daemon on a host of its own is started, and its clients made, by a thread that lives
            // in a namespace of its own: a loopback for the RPC port and a veth pair whose v0 carries
            // the show machine's address, where the daemon broadcasts as it would on a wire.
            std::string failed;
            std::thread host([&] {
                if (spec.own_host &&
                    (::unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0 ||
                     std::system(
                         "ip link add v0 type veth peer name v1 && ip addr add 10.200.0.1/24 brd + dev v0 "
                         "&& ip link set v1 up && ip link set v0 up") != 0)) {
                    failed = "a host of its own for olad could not be made";
                    return;
                }
                const pid_t pid = spawn(argv, config / "olad.log");
                if (pid < 0) {
                    failed = "olad did not start";
                    return;
                }
                _pids.push_back(pid);
                for (int feed = 0; feed < _feeds; ++feed) {
                    const int fd = connect_within(spec.rpc_port, std::chrono::seconds(20));
                    if (fd < 0) {
                        failed = "olad took no client on port " + std::to_string(spec.rpc_port);
                        return;
                    }
                    _clients.push_back({fd, &spec, feed});
                }
                if (spec.own_host) {
                    const int listener = artnet_listener();
                    if (listener < 0) {
                        failed = "nothing could read the Art-Net of olad's host of its own";
                        return;
                    }
                    _listeners.push_back({listener, &spec});
                }
            });
            host.join();
            if (!failed.empty()) {
                why = failed + "\n" + logs();
                return false;
            }
        }
        _thread = std::thread([this] { feed(); });
        return true;
    }

    // Whether every universe of the daemons on hosts of their own is broadcast at 25 Hz or more, read
    // there over two seconds; the sockets that read it are closed after, so as not to be part of what
    // the daemons are measured at.
    bool own_hosts_send(std::string& why) {
        std::map<std::pair<const DaemonSpec*, int>, int> frames;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::array<std::uint8_t, 1024> buffer{};
        while (std::chrono::steady_clock::now() < deadline) {
            for (const Listener& listener : _listeners) {
                for (;;) {
                    const ssize_t n = ::recv(listener.fd, buffer.data(), buffer.size(), 0);
                    if (n <= 0) break;
                    if (const auto dmx = show_test::read_art_dmx(buffer.data(), static_cast<std::size_t>(n)))
                        ++frames[{listener.spec, dmx->universe}];
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (const Listener& listener : _listeners) {
            for (int universe : listener.spec->universes) {
                const int address = (listener.spec->subnet << 4) | (universe & 0x0F);
                if (frames[{listener.spec, address}] < 50) {
                    why = "olad on a host of its own sent Art-Net universe " + std::to_string(address) + " " +
                          std::to_string(frames[{listener.spec, address}]) + " times in 2 s";
                    return false;
                }
            }
        }
        for (const Listener& listener : _listeners) ::close(listener.fd);
        _listeners.clear();
        return true;
    }

    void stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
        for (const Client& client : _clients) ::close(client.fd);
        _clients.clear();
        for (const Listener& listener : _listeners) ::close(listener.fd);
        _listeners.clear();
        for (pid_t pid : _pids) {
            ::kill(pid, SIGCONT);
            ::kill(pid, SIGTERM);
        }
        for (pid_t pid : _pids) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (::waitpid(pid, nullptr, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        _pids.clear();
        if (!_dir.empty()) std::filesystem::remove_all(_dir);
    }

    // Stops (SIGSTOP) or continues the daemons, their clients with them.
    void pause(bool paused) {
        _paused = paused;
        for (pid_t pid : _pids) ::kill(pid, paused ? SIGSTOP : SIGCONT);
    }

    // Silences the clients (the daemons keep running) or lets them speak again.
    void quiet(bool silent) { _paused = silent; }

    std::vector<qint64> pids() const { return {_pids.begin(), _pids.end()}; }

    bool running() const {
        for (pid_t pid : _pids) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid != 0)
                return false;
        }
        return true;
    }

    std::string logs() const {
        std::string out;
        for (std::size_t i = 0; i < _specs.size(); ++i) {
            std::ifstream log(_dir / std::to_string(i) / "olad.log");
            out += "olad " + std::to_string(i) + ":\n" +
                   std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
        }
        return out;
    }

private:
    struct Listener {
        int fd;
        const DaemonSpec* spec;
    };
    struct Client {
        int fd;
        const DaemonSpec* spec;
        int feed;
    };

    static void write_config(const std::filesystem::path& config, const DaemonSpec& spec) {
        std::filesystem::create_directories(config);
        const bool artnet = spec.plugin == DaemonSpec::Plugin::ArtNet;
        for (const char* plugin : {"dummy", "espnet", "ftdidmx", "gpio", "karate", "kinet", "milinst",
                                   "opendmx", "openpixelcontrol", "osc", "pathport", "renard", "sandnet",
                                   "shownet", "spi", "stageprofi", "uartdmx", "usbdmx", "usbserial"})
            std::ofstream(config / ("ola-" + std::string(plugin) + ".conf")) << "enabled = false\n";
        std::ofstream(config / "ola-artnet.conf")
            << "enabled = " << (artnet ? "true" : "false") << "\nip = 10.200.0.1\nalways_broadcast = true\n"
            << "use_limited_broadcast = false\nuse_loopback = false\noutput_ports = " << spec.universes.size()
            << "\nnet = 0\nsubnet = " << spec.subnet << "\nshort_name = OLA\nlong_name = OLA\n";
        std::ofstream(config / "ola-e131.conf")
            << "enabled = " << (artnet ? "false" : "true")
            << "\nip = 10.200.0.1\noutput_ports = " << spec.universes.size()
            << "\ninput_ports = 0\ndraft_discovery = false\nignore_preview = true\nprepend_hostname = false\n"
            << "cid = 1dba15bc-bd40-4bd0-903b-1394652a744b\n";
        // Output port p of device 1 to its universe (2 is the Art-Net plugin, 11 the E1.31 one).
        std::ofstream ports(config / "ola-port.conf");
        for (std::size_t port = 0; port < spec.universes.size(); ++port)
            ports << (artnet ? "2" : "11") << "-1-O-" << port << " = " << spec.universes[port] << "\n";
        ports.close();
        // The daemon, as nobody, writes its settings back there.
        namespace fs = std::filesystem;
        fs::permissions(config, fs::perms::all);
        for (const auto& entry : fs::directory_iterator(config))
            fs::permissions(entry.path(), fs::perms(0666));
        fs::permissions(config.parent_path(), fs::perms(0711));
    }

    static int connect_within(int port, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                return fd;
            }
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    // Every universe 30 times a second, each pass from one client: the only one, or the two in turn;
    // the console's feed moves a slot each frame, and the show's its pan and tilt where `changing`.
    // Nothing is written while the daemons are stopped, and a full socket drops the frame rather than
    // wait.
    void feed() {
        std::array<std::uint8_t, 512> show{};
        for (std::size_t slot = 0; slot < show.size(); slot += 4)
            show[slot] = static_cast<std::uint8_t>(slot);
        std::array<std::uint8_t, 512> console{};
        std::uint8_t sequence = 0;
        int pass = 0;
        for (auto next = std::chrono::steady_clock::now(); !_stop;
             next += std::chrono::microseconds(33333), ++pass) {
            sequence = static_cast<std::uint8_t>(sequence % 255 + 1);
            console[100] = sequence;
            if (_changing)
                for (std::size_t slot = 0; slot < show.size(); slot += 8) show[slot] = sequence;
            const int feeding = pass % _feeds;
            if (!_paused) {
                for (const Client& client : _clients) {
                    if (client.feed != feeding) continue;
                    for (int universe : client.spec->universes) {
                        const std::string message =
                            stream_dmx_data(universe, client.feed == 0 ? show : console);
                        ::send(client.fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                    }
                }
            }
            std::this_thread::sleep_until(next);
        }
    }

    std::vector<DaemonSpec> _specs;
    int _feeds;
    bool _changing;
    std::filesystem::path _dir;
    std::vector<pid_t> _pids;
    std::vector<Client> _clients;
    std::vector<Listener> _listeners;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _paused{false};
    std::thread _thread;
};

// The daemons that send the case's universes: Art-Net nodes of four ports for Art-Net universes
// 0..n-1 (0, 2), or one E1.31 node for sACN universes 1..n (1).
inline std::vector<DaemonSpec> layout(int which, int universes) {
    std::vector<DaemonSpec> specs;
    if (which == 1) {
        specs.push_back({DaemonSpec::Plugin::E131, 0, {}, 9010});
        for (int universe = 1; universe <= universes; ++universe) specs.back().universes.push_back(universe);
        return specs;
    }
    for (int first = 0; first < universes; first += 4) {
        // The first on the show machine, where the rig reads it; the others each on a host of its own,
        // so that no daemon reads the others' broadcasts, as none would on a wire.
        specs.push_back({DaemonSpec::Plugin::ArtNet, first / 16, {}, 9010 + first / 4, first > 0});
        for (int address = first; address < std::min(first + 4, universes); ++address)
            specs.back().universes.push_back(address % 16);
    }
    return specs;
}

}  // namespace spotwright::bench::ola
