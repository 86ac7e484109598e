// A firewall rule on the way out of the calling thread's network namespace, as a host firewall that
// blocks a port for a while: every UDP datagram to the port is dropped before it leaves, and the
// sender's system call fails with EPERM. The rule lives in a table of its own in the namespace's
// nftables ruleset, so nothing else there is touched; it goes with lift() or at the end of the
// filter's life.
//
// Needs nft and root in a private network namespace (scripts/netns, or test::private_net::PrivateNet
// entered by the calling thread); apply() says false elsewhere.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <cstdint>

namespace spotwright::test {

class SendFilter {
public:
    explicit SendFilter(std::uint16_t port) : _port(port) {}
    ~SendFilter() { lift(); }
    SendFilter(const SendFilter&) = delete;
    SendFilter& operator=(const SendFilter&) = delete;

    // Puts the rule in; true once every send to the port is refused.
    bool apply() {
        if (_applied) return true;
        _applied = run(QStringLiteral("add table ip %1\n"
                                      "add chain ip %1 out { type filter hook output priority 0; }\n"
                                      "add rule ip %1 out udp dport %2 drop\n")
                           .arg(TABLE)
                           .arg(_port));
        return _applied;
    }
    // Takes the rule out again; true once sends to the port go out as before.
    bool lift() {
        if (!_applied) return true;
        _applied = !run(QStringLiteral("delete table ip %1\n").arg(TABLE));
        return !_applied;
    }

private:
    static constexpr const char* TABLE = "spotwright_send_filter";

    // Runs one nft script; true when nft took all of it.
    static bool run(const QString& script) {
        QProcess nft;
        nft.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
        if (!nft.waitForStarted(5000)) return false;
        nft.write(script.toUtf8());
        nft.closeWriteChannel();
        return nft.waitForFinished(10000) && nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0;
    }

    std::uint16_t _port;
    bool _applied = false;
};

}  // namespace spotwright::test
