// Writes the seed corpora of the fuzz targets into the folder argv[1] (one subfolder per target),
// made with the program's own encoders: project documents and files, JSON texts, GDTF descriptions
// and archives, ArtDmx, ArtPoll and ArtPollReply datagrams and E1.31 data packets; and, written out by
// hand (the program only reads them), what a camera's RTSP server sends: RTP packets, answers, a
// session description and an address.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "dmx/artnet/packets.h"
#include "dmx/sacn/e131_packet.h"
#include "fuzz_support.h"
#include "project_io/container.h"
#include "project_io/project.h"

using namespace spotwright;
namespace fs = std::filesystem;

namespace {

void put(const fs::path& root, const char* target, int index, std::string_view bytes) {
    fs::create_directories(root / target);
    fuzz::write_file(root / target / ("seed-" + std::to_string(index)), bytes);
}

std::string bytes_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> json_seeds() {
    core::Json project(project_io::Project::new_empty().data());
    core::Json zone;
    zone["id"] = "z1";
    zone["canvas_rect"] = core::JsonArray{0.0, 0.25, 1.0, 0.75};
    zone["canvas_z"] = 1;
    project["zones"].push_back(zone);
    core::Json schema1 = project;
    schema1["schema_version"] = 1;
    schema1.as_object().erase("fixture_library");
    core::Json numbers = core::JsonArray{0,
                                         -1,
                                         9223372036854775807LL,
                                         1.5,
                                         -0.0,
                                         1e-05,
                                         1e+16,
                                         5e-324,
                                         1.7976931348623157e308,
                                         "\u00e9\\\"\n",
                                         nullptr,
                                         true};
    numbers.push_back(std::numeric_limits<double>::quiet_NaN());
    numbers.push_back(-std::numeric_limits<double>::infinity());
    return {core::dump_json_pretty(project, false), core::dump_json_pretty(schema1), core::dump_json(numbers),
            R"({"a": {"b": [[], {}, "\ud83d\ude00"]}})"};
}

std::string gdtf_description() {
    return R"(<?xml version="1.0" encoding="UTF-8"?><GDTF DataVersion="1.1">)"
           R"(<FixtureType Name="Seed Spot" Manufacturer="Seed Co" ShortName="Spot">)"
           R"(<Geometries><Geometry Name="Body"><GeometryReference Name="P1" Geometry="Pixel"/>)"
           R"(<GeometryReference Name="P2" Geometry="Pixel"/></Geometry></Geometries><DMXModes>)"
           R"(<DMXMode Name="Standard" DMXFootprint="8"><DMXChannels>)"
           R"(<DMXChannel Offset="1,2" Default="32768/2"><LogicalChannel Attribute="Pan"/></DMXChannel>)"
           R"(<DMXChannel Offset="3"><LogicalChannel Attribute="Tilt"><ChannelFunction Attribute="Tilt" )"
           R"(DMXFrom="0/1" Default="128/1"/></LogicalChannel></DMXChannel>)"
           R"(<DMXChannel Offset="4" Geometry="Pixel"><LogicalChannel Attribute="ColorAdd_R"/></DMXChannel>)"
           R"(</DMXChannels></DMXMode><DMXMode><DMXChannels><DMXChannel Offset="1;2" Name="Dimmer"/>)"
           R"(</DMXChannels></DMXMode></DMXModes></FixtureType></GDTF>)";
}

// The RTSP client's seeds: a selector byte (0 RTP packets, 1 an RTSP answer, 2 a session
// description, 3 an address; with 0x20, RTP packets go through the source filter first), then its
// input. RTP packets go as a length byte and the packet.
std::vector<std::string> rtsp_client_seeds() {
    const auto rtp = [](std::uint16_t sequence, bool marker, std::string_view payload) {
        std::string packet = {'\x80',
                              static_cast<char>(marker ? 0xe0 : 0x60),
                              static_cast<char>(sequence >> 8),
                              static_cast<char>(sequence & 0xff),
                              '\0',
                              '\0',
                              '\x0b',
                              '\xb8',
                              '\x12',
                              '\x34',
                              '\x56',
                              '\x78'};
        packet.append(payload);
        return static_cast<char>(packet.size()) + packet;
    };
    using namespace std::string_literals;
    const std::string stap_a = "\x18\x00\x04\x67\x42\x00\x1f\x00\x02\x68\xce"s;
    const std::string idr = "\x65\x88\x84\x00\x33"s;
    const std::string fu_start = "\x7c\x85\x88\x84\x21"s;
    const std::string fu_end = "\x7c\x45\x10\x22\x33"s;
    return {
        "\x00"s + rtp(1, false, stap_a) + rtp(2, true, idr) + rtp(4, false, fu_start) + rtp(3, true, fu_end),
        "\x20"s + rtp(1, false, stap_a) + rtp(3, false, fu_start) + rtp(5, true, fu_end) + rtp(6, true, idr),
        "\x01RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\n"
        "WWW-Authenticate: Digest realm=\"cam\", nonce=\"0a4f113b\", qop=\"auth\", opaque=\"5c\"\r\n"
        "WWW-Authenticate: Basic realm=\"cam\"\r\nContent-Length: 0\r\n\r\n",
        "\x01RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12345678;timeout=60\r\n"
        "Transport: RTP/AVP;unicast;client_port=5000-5001;server_port=6000-6001;ssrc=12345678\r\n"
        "Content-Type: application/sdp\r\nContent-Length: 4\r\n\r\nv=0\n",
        "\x02v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\n"
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAH5WoFAFuQA==,aM48gA==\r\n"
        "a=control:trackID=1\r\n",
        "\x03rtsp://user:pa%40ss@127.0.0.1:8554/live/stream?profile=1",
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    const std::vector<std::string> texts = json_seeds();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const int n = static_cast<int>(i);
        put(root, "json", n, texts[i]);
        put(root, "project_document", n, texts[i]);
        put(root, "project_file", n, project_io::container::encode(texts[i]));
    }

    const std::string description = gdtf_description();
    put(root, "gdtf_description", 0, description);
    const fs::path archive = fuzz::scratch_folder() / "seed.gdtf";
    fuzz::write_zip(archive, "description.xml", description);
    std::string archive_bytes;
    {
        std::FILE* f = std::fopen(archive.c_str(), "rb");
        char buffer[4096];
        for (std::size_t n; f != nullptr && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            archive_bytes.append(buffer, n);
        if (f != nullptr) std::fclose(f);
    }
    put(root, "gdtf_archive", 0, archive_bytes);

    dmx::artnet::DmxFrame frame{};
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
    put(root, "artnet", 0, bytes_of(dmx::artnet::encode_art_dmx(frame, 0x1234, 7)));
    put(root, "artnet", 1, bytes_of(dmx::artnet::encode_art_poll()));
    const std::int64_t ports[] = {1, 2, 3, 4};
    dmx::artnet::PollReplyIdentity identity{{10, 200, 0, 1}, "Seed", "Seed node"};
    put(root, "artnet", 2, bytes_of(dmx::artnet::encode_art_poll_reply(identity, 1, 2, ports, 1, 5)));

    dmx::sacn::E131DataPacket packet;
    packet.source_name = "Seed source";
    packet.universe = 7;
    packet.sequence = 42;
    packet.slot_data.assign(frame.begin(), frame.end());
    put(root, "e131", 0, bytes_of(dmx::sacn::encode_e131_data_packet(packet)) + '\0');
    packet.start_code = 0xDD;
    packet.slot_data.resize(24);
    put(root, "e131", 1, bytes_of(dmx::sacn::encode_e131_data_packet(packet)) + '\1');

    const std::vector<std::string> rtsp = rtsp_client_seeds();
    for (std::size_t i = 0; i < rtsp.size(); ++i) put(root, "rtsp_client", static_cast<int>(i), rtsp[i]);
    return 0;
}
