// Discovery broadcasts on the wire, inside the private test namespace (scripts/netns): the adverts
// leave through v0 and tshark on v1, the far side of the veth pair, shows what went out.
#include <gtest/gtest.h>

#include <QStringList>
#include <cstdlib>

#include "discovery_test_support.h"
#include "remote/discovery.h"
#include "support/tshark.h"

using namespace spotwright::remote;
using namespace discovery_test;
using namespace std::chrono_literals;

namespace {

const char* V0_IP = "10.200.0.1";

bool in_test_namespace() {
    return std::getenv("SPOTWRIGHT_NETNS") != nullptr;
}

std::string hex(const std::string& bytes) {
    static const char* DIGITS = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += DIGITS[static_cast<unsigned char>(c) >> 4];
        out += DIGITS[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

struct Row {
    std::string src, dst, payload_hex;
};

// tshark on one interface for a few seconds: source, destination and payload of each UDP datagram to
// `port`.
class Capture : public spotwright::test::TsharkCapture {
public:
    Capture(const QString& interface, std::uint16_t port, int seconds)
        : TsharkCapture(
              interface,
              {"-f", QString("udp dst port %1").arg(port), "-d", QString("udp.port==%1,data").arg(port)},
              {"ip.src", "ip.dst", "data.data"}, seconds) {}

    // Once the capture has ended.
    std::vector<Row> datagrams() {
        std::vector<Row> out;
        for (const QList<QByteArray>& fields : rows()) {
            Row& row = out.emplace_back();
            if (fields.size() > 0) row.src = fields[0].toStdString();
            if (fields.size() > 1) row.dst = fields[1].toStdString();
            if (fields.size() > 2) row.payload_hex = fields[2].toStdString();
        }
        return out;
    }
};

}  // namespace

TEST(DiscoveryWire, AdvertsGoToTheDirectedOrTheLimitedBroadcastAddress) {
    if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
    LanDiscoveryScanner scanner(3.0, 0);
    const std::uint16_t port = scanner.local_port();
    Capture capture("v1", port, 5);
    ASSERT_TRUE(capture.ready());

    const ServerAdvert directed{.host = "10.200.0.1", .name = "Directed"};
    const ServerAdvert limited{.host = "10.200.0.2", .name = "Limited \u00e9"};
    LanDiscoveryBroadcaster to_subnet(directed, 0.2, V0_IP, "10.200.0.255", port);
    LanDiscoveryBroadcaster to_all(limited, 0.2, V0_IP, "", port);
    to_subnet.start();
    to_all.start();
    std::vector<ServerAdvert> heard;
    const auto deadline = Clock::now() + 4s;
    while (heard.size() < 2 && Clock::now() < deadline) heard = scanner.poll(0.1);
    to_subnet.stop();
    to_all.stop();
    EXPECT_EQ(heard, (std::vector<ServerAdvert>{directed, limited}));

    bool saw_directed = false, saw_limited = false;
    for (const Row& row : capture.datagrams()) {
        EXPECT_EQ(row.src, V0_IP);
        if (row.dst == "10.200.0.255") {
            saw_directed = true;
            EXPECT_EQ(row.payload_hex, hex(advert_payload(directed)));
        } else {
            EXPECT_EQ(row.dst, "255.255.255.255");
            saw_limited = true;
            EXPECT_EQ(row.payload_hex, hex(advert_payload(limited)));
        }
    }
    EXPECT_TRUE(saw_directed);
    EXPECT_TRUE(saw_limited);
}
