// The Network page and the wire agree on a show opened by Project > Open: the workspace on the
// program's services sends from the show machine of a private two-host network, the far host reads
// every ArtDmx and E1.31 packet, and for a file with one row spoiled the page shows a row on exactly
// when its universes are on the wire, marking a row that is off with the words the log names it by.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "../show/wire_reader.h"
#include "project_io/container.h"
#include "support/log_capture.h"
#include "support/server_workspace_test_support.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/models/universe_list_model.h"

namespace spotwright::test::workspace {
namespace {

using namespace std::chrono_literals;
using show_test::Protocol;
using show_test::WireReader;
using test::private_net::PrivateNet;
namespace qs = ui::qml_shell;

// The rows: their protocol and universe, as the file sets them.
struct FileRow {
    const char* name;
    Protocol protocol;
    // Goes into the file as protocol_universe, and is also the number looked for on the wire.
    int universe;
};
// The order matters: Cell::row indexes this table, and SetUp takes ROWS[2] as the sACN row. The
// numbers are 1025, 1026 and 1027, so no two rows share a universe.
constexpr FileRow ROWS[] = {
    {"Rig", Protocol::ArtNet, 0x0401}, {"Side", Protocol::ArtNet, 0x0402}, {"Wash", Protocol::Sacn, 1027}};

// Builds a sound row that holds every key the cells spoil, so a cell overwrites a value and never
// adds one. Broadcast and multicast go with the empty destination_ip, which a unicast row could
// not.
Json row_record(const FileRow& row, int local) {
    const bool sacn = row.protocol == Protocol::Sacn;
    return JsonObject{{"name", row.name},
                      {"enabled", true},
                      {"user_enabled", true},
                      {"direction", "out"},
                      {"protocol", sacn ? "sacn" : "artnet"},
                      {"mode", sacn ? "multicast" : "broadcast"},
                      {"destination_ip", ""},
                      {"local_universe", local},
                      {"amount", 1},
                      {"protocol_universe", row.universe},
                      {"priority", 100}};
}

// The rows take local universes 1, 2 and 3 with an amount of 1, so none overlaps another and only
// the spoiled value can set a row apart.
Json show_file() {
    core::JsonArray rows;
    for (int i = 0; i < 3; ++i) rows.push_back(row_record(ROWS[i], i + 1));
    return JsonObject{
        {"app", "spotwright"},
        {"schema_version", 2},
        {"network", JsonObject{{"nic_name", test::private_net::PROGRAM_DEV},
                               {"bind_ip", test::private_net::PROGRAM_IP},
                               {"control_protocol", ""},
                               {"control_universe", 0},
                               {"universes", std::move(rows)}}},
        {"show_mode",
         JsonObject{{"enabled", false}, {"mode", "standalone"}, {"allowed_attrs", core::JsonArray{}}}}};
}

// One case: the value written over a single key of a single row, and whether that row still goes
// out afterwards.
struct Cell {
    const char* name;
    int row;  // the row spoiled
    const char* key;
    Json value;
    bool sent;  // whether the row is sent as the file says
};

// Some values are wrong only in their place: "unicast" is a real mode, but the row's destination
// is empty; 4294967297 is 2^32 + 1 and would pass for an amount of 1 if cut to 32 bits; 201 is one
// past sACN's highest priority. The last two cells keep their row on the wire, since ArtDmx
// carries neither a row name nor a priority.
const Cell CELLS[] = {
    {"EnabledText", 1, "enabled", Json("abc"), false},
    {"DirectionNumber", 1, "direction", Json(12345), false},
    {"ProtocolEmpty", 1, "protocol", Json(""), false},
    {"ModeList", 1, "mode", Json(core::JsonArray{"x"}), false},
    {"DestinationNumber", 1, "destination_ip", Json(5), false},
    {"UnicastWithoutDestination", 1, "mode", Json("unicast"), false},
    {"LocalUniverseNegative", 1, "local_universe", Json(-1), false},
    {"AmountPastTheInt32Range", 1, "amount", Json(4294967297LL), false},
    {"ProtocolUniverseNegative", 1, "protocol_universe", Json(-1), false},
    {"ProtocolUniverseNaN", 1, "protocol_universe", Json(std::numeric_limits<double>::quiet_NaN()), false},
    {"SacnPriorityText", 2, "priority", Json("high"), false},
    {"SacnPriorityPast", 2, "priority", Json(201), false},
    {"NameNumber", 1, "name", Json(7), true},
    {"ArtNetPriorityText", 0, "priority", Json("high"), true},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Cell's namespace;
// without it a failing case is printed as raw bytes.
void PrintTo(const Cell& cell, std::ostream* os) {
    *os << cell.name;
}

class NetworkPageAndWire : public ::testing::TestWithParam<Cell> {
protected:
    // A skip or a failed assertion returns from here early, with the workspace and perhaps the
    // reader still null. The reader is up before the workspace exists.
    void SetUp() override {
        if (!test::private_net::in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        std::string why;
        ASSERT_TRUE(net.enter(why)) << why;
        // E1.31 multicast uses a group for each universe, so the reader is told 1027; Art-Net
        // broadcasts need no group.
        reader = std::make_unique<WireReader>(net, std::set<int>{ROWS[2].universe});
        ASSERT_TRUE(reader->ok());
        ui::qml_shell::detail::reset_nic_cache();
        core::fixture_catalog::clear_session_fixtures();
        ServerWorkspaceServices services = spotwright::workspace::make_program_workspace_services();
        services.dialogs = dialogs.dialogs();
        workspace = std::make_unique<ServerQmlWorkspace>(qApp, std::move(services));
    }
    // Runs after a skip as well, hence the null check. The NIC cache is reset only after waiting
    // up to 20 s for the live fetchers to end.
    void TearDown() override {
        if (workspace) workspace->shutdown();
        workspace.reset();
        reader.reset();
        wait_for([] { return ui::qml_shell::NicFetcher::live_count() == 0; }, 20s);
        ui::qml_shell::detail::reset_nic_cache();
        core::fixture_catalog::clear_session_fixtures();
    }
    qs::NetworkBridge* network_page() const {
        for (const auto& [key, value] : workspace->context_properties()) {
            if (key == QLatin1String("networkBridge"))
                return qobject_cast<qs::NetworkBridge*>(value.value<QObject*>());
        }
        // Also null when the property exists but holds another type, as qobject_cast gives null;
        // the caller asserts on it.
        return nullptr;
    }
    // The universes on the wire over a while, each protocol's.
    std::set<std::pair<Protocol, int>> on_the_wire() {
        // Drops what was read earlier, so only packets from the coming 1.5 s count.
        reader->clear();
        const auto until = std::chrono::steady_clock::now() + 1500ms;
        // The workspace lives on this thread, so its events are run while waiting; a plain sleep
        // would hold them up.
        while (std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::set<std::pair<Protocol, int>> seen;
        for (Protocol protocol : {Protocol::ArtNet, Protocol::Sacn}) {
            for (int universe : reader->universes(protocol)) seen.emplace(protocol, universe);
        }
        return seen;
    }

    // Members are destroyed in reverse order, so the network outlasts the reader built on it and
    // the dialogs outlast the workspace.
    PrivateNet net;
    TempHome home;
    ScriptedDialogs dialogs;
    std::unique_ptr<WireReader> reader;
    std::unique_ptr<ServerQmlWorkspace> workspace;
};

TEST_P(NetworkPageAndWire, APageRowIsOnExactlyWhenItIsSentAndSaysWhyNotInTheLogsWords) {
    const Cell& cell = GetParam();
    Json file = show_file();
    // The file is this test's own copy, so the spoiled value does not reach the next cell.
    file["network"]["universes"].as_array()[static_cast<std::size_t>(cell.row)][cell.key] = cell.value;
    const auto path = home.root() / "show.spw";
    write_file(path, project_io::container::encode(core::dump_json(file)));
    // Capturing starts before the open, because the file's bad entries are logged while it is
    // read.
    test::LogCapture log(core::log::Level::Warning);
    dialogs.open_answers.push_back(qstr(path));
    ASSERT_TRUE(workspace->fileOpen());
    ASSERT_EQ(workspace->project.path(), path) << "the project did not open";

    workspace->openNetwork();
    qs::NetworkBridge* page = network_page();
    ASSERT_NE(page, nullptr);
    const qs::UniverseListModel& rows = *page->_model();
    ASSERT_EQ(rows.rowCount(), 3);
    std::set<std::pair<Protocol, int>> shown_on;
    for (int i = 0; i < 3; ++i) {
        // Protocol and universe come from ROWS and not from the page, since the spoiled value may
        // be one of them; this relies on the page keeping the file's order.
        if (rows.to_list()[static_cast<std::size_t>(i)].enabled)
            shown_on.emplace(ROWS[i].protocol, ROWS[i].universe);
    }
    const std::set<std::pair<Protocol, int>> sent = on_the_wire();
    EXPECT_EQ(shown_on, sent) << "the page shows on what the wire does not carry, or the other way round";
    // Equal sets alone would also pass if nothing were shown or sent. For ProtocolEmpty, row 1
    // must be missing and two universes left, 1025 and 1027, so the sound rows are proved to go on
    // sending.
    EXPECT_EQ(sent.count({ROWS[cell.row].protocol, ROWS[cell.row].universe}), cell.sent ? 1u : 0u);
    EXPECT_EQ(sent.size(), cell.sent ? 3u : 2u);

    // The spoiled row says what is wrong, in the words of its log line.
    const std::string problems =
        rows.data(rows.index(cell.row), qs::UniverseListModel::PROBLEMS_ROLE).toString().toStdString();
    // Holds for the cells that are still sent too: a row can be on and carry a problem.
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(log.count("Project entry: show.spw: network, universes[" + std::to_string(cell.row) + "] "), 1)
        << ::testing::PrintToString(log.lines());
    // The separators on both sides make the page's text match a whole part of the log line, not a
    // fragment of a longer message.
    EXPECT_EQ(log.count(", " + problems + "; "), 1) << problems << "\n"
                                                    << ::testing::PrintToString(log.lines());
}

INSTANTIATE_TEST_SUITE_P(Cells, NetworkPageAndWire, ::testing::ValuesIn(CELLS),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             // The cell's name becomes the end of the test's name, so it must be
                             // unique and made of letters, digits or underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace spotwright::test::workspace
