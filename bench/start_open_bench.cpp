// bench-links: sw_workspace sw_ui sw_dmx sw_core sw_project_io sw_test_support
// The part of an unattended restart that comes before the show is on the wire, without the main
// window: the workspace built, a show project of 64 patched fixtures opened as a start opens it, and
// its frames handed to the real Art-Net sender (unicast to 127.0.0.1, so nothing leaves the machine).
// The window's load comes after this on the program's start.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <optional>
#include <string>

#include "../tests/support/server_workspace_test_support.h"
#include "dmx/transports/network_transports.h"
#include "project_io/project.h"
#include "qt_bench_main.h"
#include "stream_bench_main.h"

namespace {

using namespace spotwright;
using namespace spotwright::test::workspace;

constexpr int FIXTURES = 64;

void write_show(const std::filesystem::path& path) {
    JsonArray fixtures;
    for (int i = 0; i < FIXTURES; ++i) {
        fixtures.push_back(JsonObject{{"fixture_id", std::to_string(i + 1)},
                                      {"name", "Dimmer " + std::to_string(i + 1)},
                                      {"fixture_type_id", "dim"},
                                      {"mode_name", "Default"},
                                      {"patch_universe", 1},
                                      {"patch_channel", 1 + i}});
    }
    project_io::Project show = project_io::Project::new_empty();
    show.set_section("network", JsonObject{{"nic_name", "lo"},
                                           {"bind_ip", "127.0.0.1"},
                                           {"universes", JsonArray{JsonObject{{"name", "Rig"},
                                                                              {"enabled", true},
                                                                              {"user_enabled", true},
                                                                              {"direction", "out"},
                                                                              {"protocol", "artnet"},
                                                                              {"mode", "unicast"},
                                                                              {"destination_ip", "127.0.0.1"},
                                                                              {"local_universe", 1},
                                                                              {"amount", 1},
                                                                              {"protocol_universe", 1}}}}});
    show.set_section("patch", JsonObject{{"fixtures", fixtures}});
    show.save(path);
}

// The program's DMX transports; the remote server a stand-in, no window.
ServerWorkspaceServices show_services() {
    ServerWorkspaceServices s;
    s.dmx = dmx::transports::make_program_engine_services();
    s.home = ui::qml_shell::program_home_page_services();
    s.ipv4_nics = [] {
        return std::vector<ui::qml_shell::NicInfo>{{"lo", "127.0.0.1", "255.0.0.0", "127.255.255.255"}};
    };
    s.midi_input_ports = [] { return QStringList(); };
    s.make_remote_server = [](spotwright::workspace::RemoteServerLink::TrackerSupplier supplier,
                              QObject* parent) {
        return new spotwright::workspace::StandinRemoteServer(std::move(supplier), parent);
    };
    s.quit = [] {};
    return s;
}

void BM_StartOpenToFramesOnTheSenders(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<test::TempHome> home;
        home.emplace();
        test::write_file(core::app_paths::get_user_fixtures_dir() / "dim.json",
                         core::dump_json(Json(JsonObject{{"fixtures", JsonArray{dimmer_type("dim")}}})));
        const std::filesystem::path show = home->root() / "show.spw";
        write_show(show);
        core::fixture_catalog::clear_session_fixtures();
        state.ResumeTiming();

        auto workspace = std::make_unique<ServerQmlWorkspace>(qApp, show_services());
        workspace->open_at_start(show);
        workspace->dmx_engine->send_now();

        state.PauseTiming();
        if (workspace->dmx_engine->output_rows().empty()) state.SkipWithError("the show's row does not send");
        workspace->shutdown();
        workspace.reset();
        home.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartOpenToFramesOnTheSenders)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (const auto worker_exit = spotwright::bench::run_worker_start(argc, argv)) return *worker_exit;
    return spotwright::bench::run_benchmarks_in<QApplication>(argc, argv);
}
