// Firewall and traffic rules in the calling thread's network namespace, each in a table (or on a
// queue) of its own, so nothing else there is touched; each goes with lift() or at the end of its
// object's life:
// - SendFilter: a host firewall that blocks a port for a while: every UDP datagram to the port is
//   dropped before it leaves, and the sender's system call fails with EPERM.
// - PeerCut: a host gone from the network without closing: every TCP segment to and from one peer
//   port is dropped, both ways, with no error to anyone.
// - SlowLink: a slow link to one peer: the TCP segments sent to its port leave at a fixed rate
//   through a queue of their own on the show machine's link.
//
// Need nft (and tc for SlowLink) and root in a private network namespace (scripts/netns, or
// test::private_net::PrivateNet entered by the calling thread); apply() says false elsewhere.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>

namespace spotwright::test {

namespace net_rules {

// Runs one nft script; true when nft took all of it.
inline bool nft(const QString& script) {
    QProcess nft;
    nft.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    if (!nft.waitForStarted(5000)) return false;
    nft.write(script.toUtf8());
    nft.closeWriteChannel();
    return nft.waitForFinished(10000) && nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0;
}

// Runs tc with the arguments; true when it succeeded.
inline bool tc(const QStringList& args) {
    QProcess tc;
    tc.start(QStringLiteral("tc"), args);
    return tc.waitForFinished(10000) && tc.exitStatus() == QProcess::NormalExit && tc.exitCode() == 0;
}

// The rules of one nft table, put in by apply() and taken out with the table.
class NftTable {
public:
    NftTable(const char* table, QString rules) : _table(table), _rules(std::move(rules)) {}
    ~NftTable() { lift(); }
    NftTable(const NftTable&) = delete;
    NftTable& operator=(const NftTable&) = delete;

    bool apply() {
        if (_applied) return true;
        _applied =
            nft(QStringLiteral("add table ip %1\n").arg(_table) + QString(_rules).replace("%T", _table));
        return _applied;
    }
    bool lift() {
        if (!_applied) return true;
        _applied = !nft(QStringLiteral("delete table ip %1\n").arg(_table));
        return !_applied;
    }

private:
    const char* _table;
    QString _rules;  // "%T" stands for the table
    bool _applied = false;
};

}  // namespace net_rules

class SendFilter {
public:
    explicit SendFilter(std::uint16_t port)
        : _table("spotwright_send_filter",
                 QStringLiteral("add chain ip %T out { type filter hook output priority 0; }\n"
                                "add rule ip %T out udp dport %1 drop\n")
                     .arg(port)) {}

    // Puts the rule in; true once every send to the port is refused.
    bool apply() { return _table.apply(); }
    // Takes the rule out again; true once sends to the port go out as before.
    bool lift() { return _table.lift(); }

private:
    net_rules::NftTable _table;
};

class PeerCut {
public:
    // The peer's TCP port (the local port of its connection).
    explicit PeerCut(std::uint16_t peer_port)
        : _table("spotwright_peer_cut",
                 QStringLiteral("add chain ip %T in { type filter hook input priority 0; }\n"
                                "add chain ip %T out { type filter hook output priority 0; }\n"
                                "add rule ip %T in tcp sport %1 drop\n"
                                "add rule ip %T out tcp dport %1 drop\n")
                     .arg(peer_port)) {}

    bool apply() { return _table.apply(); }
    bool lift() { return _table.lift(); }

private:
    net_rules::NftTable _table;
};

class SlowLink {
public:
    // Segments to the peer's TCP port leave `device` at `bytes_per_second`, queued for at most
    // about `queue_ms` before the queue drops them; everything else leaves as before.
    SlowLink(const char* device, std::uint16_t peer_port, int bytes_per_second, int queue_ms = 200)
        : _device(device),
          _rate(bytes_per_second),
          _queue_bytes(std::max(3000, bytes_per_second * queue_ms / 1000)),
          // The queue is chosen by the segment's priority, which the table sets for that port.
          _table("spotwright_slow_link",
                 QStringLiteral("add chain ip %T out { type filter hook output priority 0; }\n"
                                "add rule ip %T out tcp dport %1 meta priority set 1:10\n")
                     .arg(peer_port)) {}
    ~SlowLink() { lift(); }
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    bool apply() {
        const QString dev = QString::fromLatin1(_device);
        const QString rate = QString::number(_rate * 8) + QStringLiteral("bit");
        _queued =
            net_rules::tc({"qdisc", "add", "dev", dev, "root", "handle", "1:", "htb", "default", "20"}) &&
            net_rules::tc({"class", "add", "dev", dev, "parent", "1:", "classid", "1:10", "htb", "rate", rate,
                           "ceil", rate, "burst", "1600b", "cburst", "1600b"}) &&
            net_rules::tc({"qdisc", "add", "dev", dev, "parent", "1:10", "bfifo", "limit",
                           QString::number(_queue_bytes)}) &&
            net_rules::tc(
                {"class", "add", "dev", dev, "parent", "1:", "classid", "1:20", "htb", "rate", "10gbit"});
        return _queued && _table.apply();
    }
    bool lift() {
        const bool table = _table.lift();
        if (_queued) _queued = !net_rules::tc({"qdisc", "del", "dev", QString::fromLatin1(_device), "root"});
        return table && !_queued;
    }

private:
    const char* _device;
    int _rate;
    int _queue_bytes;
    net_rules::NftTable _table;
    bool _queued = false;
};

}  // namespace spotwright::test
