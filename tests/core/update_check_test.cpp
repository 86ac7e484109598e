/*
 * Runs the update check against a local HTTPS server and pins what the notice, the snapshot and
 * the state file show for each outcome. The version tests call detail::parse_version directly; the
 * rest go through the UpdateCheck fixture, which makes a manager with a stepped clock, a recording
 * link opener and signal spies. A test makes a manager, queues replies on the stub, runs check()
 * or manualCheck(), and compares the notice with the snapshot. Replies are queued before the check
 * that uses them, and the temp home exists before a manager reads or writes its state.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "core/update/update_manager.h"
#include "support/https_stub.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "update_manager_test_peer.h"

namespace spotwright::core {
namespace {

namespace fs = std::filesystem;
using release_config::ReleaseConfig;
using test::HttpsStub;

// Microseconds since 1970, the unit utc_now_us works in: 1,767,323,045 seconds times a million.
constexpr std::int64_t T0 = 1'767'323'045LL * 1'000'000;  // 2026-01-02T03:04:05Z

std::vector<std::string> pieces(const char* text) {
    return detail::parse_version(text).pieces;
}

TEST(UpdateVersion, PiecesReadTheirFirstDigitRun) {
    // A piece is what stands between dots; its first run of digits counts, without leading zeros,
    // and no digits give 0. In 1.0.3-rc2 the last piece is 3-rc2 and reads as 3, and 1..2 has an
    // empty middle piece that reads as 0. Pieces stay text, so forty digits do not overflow.
    const struct {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"1.0.0", {"1", "0", "0"}},
        {" v1.1 ", {"1", "1"}},
        {"007", {"7"}},
        {"1.0.3-rc2", {"1", "0", "3"}},
        {"1.0.0-rc2", {"1", "0", "0"}},
        {"1.0.0-beta", {"1", "0", "0"}},
        {"", {"0"}},
        {"1..2", {"1", "0", "2"}},
        {"beta", {"0"}},
        {"1.0.1234567890123456789012345678901234567890",
         {"1", "0", "1234567890123456789012345678901234567890"}},
    };
    for (const auto& c : cases) EXPECT_EQ(pieces(c.text), c.expected) << c.text;
}

TEST(UpdateVersion, ComparisonWithTheRunningVersion) {
    const VersionNumber current = detail::parse_version("1.0.0");
    for (const char* newer :
         {"1.0.1", "v1.1", "1.0.0.0", "2", "1.0.99999999999999999999999999999999999999"}) {
        EXPECT_GT(detail::parse_version(newer), current) << newer;
    }
    for (const char* not_newer : {"1.0.0", "1.0", "0.9.9", "1.0.0-beta", "1.0.0-rc2", "01.00.000"}) {
        EXPECT_LE(detail::parse_version(not_newer), current) << not_newer;
    }
    EXPECT_LT(detail::parse_version("1.0.3-rc2"), detail::parse_version("1.0.10"));
    // Digits compare by value at a length no integer type holds: the run of nines is below the
    // longer number starting with 1, though plain text order would say otherwise.
    EXPECT_LT(detail::parse_version("1.0.99999999999999999999999999999999999999"),
              detail::parse_version("1.0.100000000000000000000000000000000000000"));
}

using Notice = std::tuple<QString, QString, QString>;

// One manager against the stub, on a fixed clock that moves a second per reading.
class UpdateCheck : public ::testing::Test {
protected:
    // Builds the manager and hangs fresh spies on it, replacing those of an earlier manager. The
    // spies start after construction, so they count no signal from the constructor. The services
    // hold this, so a manager must not outlive the fixture.
    std::unique_ptr<UpdateManager> make(ReleaseConfig config,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        UpdateManagerServices services;
        // Restarts the clock: a manager's first reading is 03:04:05, the next 03:04:06, and so on.
        _clock_reads = 0;
        services.utc_now_us = [this] { return T0 + 1'000'000 * _clock_reads++; };
        services.open_url = [this](const QUrl& url) { opened.push_back(url); };
        services.transfer_timeout = timeout;
        auto manager = std::make_unique<UpdateManager>(std::move(config), u"server"_qs, nullptr, services);
        changed = std::make_unique<QSignalSpy>(manager.get(), &UpdateManager::stateChanged);
        notices = std::make_unique<QSignalSpy>(manager.get(), &UpdateManager::operationFinished);
        return manager;
    }
    ReleaseConfig stub_config(const QString& path = u"/manifest"_qs) const {
        ReleaseConfig config;
        config.update_manifest_url = stub.url(path).toStdString();
        config.downloads_url = "https://Downloads.Example.com";
        config.website_url = "https://www.example.com";
        return config;
    }
    // Runs one manual check to its notice.
    Notice check(UpdateManager& manager) {
        // Counted before the call, because a notice sent from inside manualCheck() would be missed
        // by wait(), which sees only later signals.
        const int before = notices->count();
        manager.manualCheck();
        // Holds only for a check that goes out to the network. A refusal ends inside
        // manualCheck(), so tests of refusals call it directly and read last_notice().
        EXPECT_TRUE(manager.busy());
        if (notices->count() == before) {
            EXPECT_TRUE(notices->wait(20000));
        }
        EXPECT_FALSE(manager.busy());
        return last_notice();
    }
    Notice last_notice() const {
        if (notices->isEmpty()) return {};
        const auto& args = notices->last();
        return {args.at(0).toString(), args.at(1).toString(), args.at(2).toString()};
    }
    std::string state_file(const UpdateManager& manager) const {
        return test::read_file(manager.state_path());
    }

    test::TempHome home;
    test::TrustTestCa trust;
    HttpsStub stub;
    std::vector<QUrl> opened;
    std::unique_ptr<QSignalSpy> changed;
    std::unique_ptr<QSignalSpy> notices;

private:
    int _clock_reads = 0;
};

const Notice AVAILABLE = {u"Updates"_qs, u"Version 1.0.1 is available."_qs, u"info"_qs};
const Notice LATEST = {u"Updates"_qs, u"You are running the latest version available to this channel."_qs,
                       u"info"_qs};
const Notice INVALID = {u"Update check failed"_qs, u"Update manifest returned invalid JSON."_qs,
                        u"warning"_qs};

TEST_F(UpdateCheck, AManifestWithAnUpdateFillsTheSnapshotAndTheFile) {
    auto manager = make(stub_config());
    // The blanks around notes_url are trimmed before the link is stored, as the snapshot below
    // shows.
    stub.push(HttpsStub::ok(R"({"version": "1.0.1", "release_date": "2026-01-05",
        "download_url": "https://127.0.0.1:9/get", "notes_url": " https://www.example.com/notes "})"));
    EXPECT_EQ(check(*manager), AVAILABLE);
    EXPECT_EQ(
        manager->snapshot(),
        (UpdateSnapshot{"1.0.1", "2026-01-05", "https://127.0.0.1:9/get", "https://www.example.com/notes",
                        "Version 1.0.1 is available.", "info", "2026-01-02T03:04:05+00:00", true}));
    // Busy on, busy off, the result.
    EXPECT_EQ(changed->count(), 3);
    EXPECT_EQ(manager->statusText(), u"Version 1.0.1 is available."_qs);
    EXPECT_EQ(manager->latestVersion(), u"1.0.1"_qs);
    // A date without a time shows as midnight, while the snapshot keeps the text of the manifest.
    EXPECT_EQ(manager->releaseDateText(), u"2026-01-05 00:00"_qs);
    ASSERT_EQ(stub.requests().size(), 1);
    const QByteArray request = stub.requests().first();
    EXPECT_TRUE(request.startsWith("GET /manifest HTTP/1.1\r\n")) << request.toStdString();
    EXPECT_TRUE(request.toLower().contains("\r\ncontent-type: application/json")) << request.toStdString();

    // A second manager has only the state file to go by, so equal snapshots show that the result
    // was saved and loaded.
    UpdateManager reloaded(stub_config());
    EXPECT_EQ(reloaded.snapshot(), manager->snapshot());
}

TEST_F(UpdateCheck, AReplyErrorKeepsAnEarlierUpdate) {
    auto manager = make(stub_config());
    stub.push(HttpsStub::ok(R"({"version": "1.0.1", "notes_url": "https://www.example.com/n"})"));
    stub.push(HttpsStub::status(404, "Not Found", "nothing here"));
    check(*manager);
    const UpdateSnapshot before = manager->snapshot();
    test::LogCapture log(log::Level::Warning);
    const Notice notice = check(*manager);
    const UpdateSnapshot& after = manager->snapshot();
    EXPECT_EQ(std::get<0>(notice), u"Update check failed"_qs);
    EXPECT_EQ(std::get<1>(notice).toStdString(), after.message);
    EXPECT_EQ(std::get<2>(notice), u"warning"_qs);
    EXPECT_TRUE(after.message.starts_with("Update check failed: ")) << after.message;
    EXPECT_NE(after.message.find("Not Found"), std::string::npos) << after.message;
    EXPECT_EQ(after.severity, "warning");
    // The second clock reading: an HTTP error counts as a check and moves the time, unlike a body
    // that is no JSON.
    EXPECT_EQ(after.last_checked_at, "2026-01-02T03:04:06+00:00");
    EXPECT_EQ(after.latest_version, before.latest_version);
    EXPECT_EQ(after.notes_url, before.notes_url);
    EXPECT_EQ(after.download_url, before.download_url);
    EXPECT_TRUE(after.update_available);
    EXPECT_EQ(log.count("WARNING core.update_manager: Update check network error: "), 1);
    EXPECT_NE(state_file(*manager).find("Update check failed: "), std::string::npos);
    // The page still offers the update found before.
    EXPECT_EQ(manager->statusText(), u"Version 1.0.1 is available."_qs);
}

TEST_F(UpdateCheck, BodiesThatReadAsAnEmptyManifest) {
    // No body at all counts as an empty manifest, as do null and arrays. With no version there is
    // nothing newer, and the download link falls back to the configured downloads site.
    for (const QByteArray& body :
         {QByteArray(), QByteArray("[]"), QByteArray("null"), QByteArray("[1, 2]")}) {
        auto manager = make(stub_config());
        stub.push(HttpsStub::ok(body));
        EXPECT_EQ(check(*manager), LATEST) << body.toStdString();
        EXPECT_EQ(manager->snapshot(),
                  (UpdateSnapshot{"", "", "https://Downloads.Example.com", "",
                                  "You are running the latest version available to this channel.", "info",
                                  "2026-01-02T03:04:05+00:00", false}))
            << body.toStdString();
        EXPECT_FALSE(state_file(*manager).empty());
    }
}

TEST_F(UpdateCheck, BodiesThatAreNoJsonKeepTheLastCheckTime) {
    // White space alone, a byte order mark before the object, bytes that are no UTF-8 inside a
    // string, and an object cut short. White space is refused although a body of no bytes is
    // accepted.
    const QByteArray bodies[] = {"  \r\n ", "\xEF\xBB\xBF{\"version\": \"2.0\"}",
                                 "{\"version\": \"\xFF\xFE\"}", "{\"version\": "};
    auto manager = make(stub_config());
    stub.push(HttpsStub::ok("{}"));
    check(*manager);
    const std::string checked_at = manager->snapshot().last_checked_at;
    for (const QByteArray& body : bodies) {
        stub.push(HttpsStub::ok(body));
        EXPECT_EQ(check(*manager), INVALID) << body.toStdString();
        EXPECT_EQ(manager->snapshot().message, "Update manifest returned invalid JSON.");
        EXPECT_EQ(manager->snapshot().severity, "warning");
        // The clock moves on with each reading, so an equal time means that the failure stored no
        // new stamp.
        EXPECT_EQ(manager->snapshot().last_checked_at, checked_at);
        EXPECT_NE(state_file(*manager).find("invalid JSON"), std::string::npos);
    }
}

TEST_F(UpdateCheck, ManifestLinksPassTheLinkCheck) {
    // A link needs https and an accepted host, compared without regard to case or port; the whole
    // name must match, so cdn.downloads.example.com is refused. A refused link becomes empty,
    // whereas null or an empty string falls back to the configured downloads site.
    const struct {
        const char* download;  // the manifest's "download_url" as JSON
        const char* expected;
    } cases[] = {
        {R"("https://DOWNLOADS.example.com:8443/get")", "https://DOWNLOADS.example.com:8443/get"},
        {R"("https://127.0.0.1/get")", "https://127.0.0.1/get"},
        {R"("https://mirror.example.net/get")", ""},
        {R"("https://cdn.downloads.example.com/get")", ""},
        {R"("http://downloads.example.com/get")", ""},
        {"null", "https://Downloads.Example.com"},
        {R"("")", "https://Downloads.Example.com"},
    };
    for (const auto& c : cases) {
        auto manager = make(stub_config());
        stub.push(HttpsStub::ok(QByteArray(R"({"version": "1.0.0", "notes_url": )") + c.download +
                                R"(, "download_url": )" + c.download + "}"));
        EXPECT_EQ(check(*manager), LATEST);
        EXPECT_EQ(manager->snapshot().download_url, c.expected) << c.download;
        // The notes have no stand-in: only a passing link stays.
        const std::string notes = manager->snapshot().notes_url;
        EXPECT_TRUE(notes.empty() || notes == c.expected) << c.download;
    }
    // Without a usable downloads site a missing link stays empty.
    ReleaseConfig plain = stub_config();
    plain.downloads_url = "http://downloads.example.com";
    auto manager = make(plain);
    stub.push(HttpsStub::ok("{}"));
    check(*manager);
    // Plain http disqualifies the site as a fallback for the snapshot, but downloadUrl() still
    // returns the configured address as it stands.
    EXPECT_EQ(manager->snapshot().download_url, "");
    EXPECT_EQ(manager->downloadUrl(), u"http://downloads.example.com"_qs);
}

TEST_F(UpdateCheck, TwoManualChecksRunSideBySide) {
    auto manager = make(stub_config(), std::chrono::milliseconds(1500));
    stub.push(HttpsStub::ok(R"({"version": "1.0.1"})"));
    // The silent reply leaves its request open until the 1500 ms timeout, so the successful one
    // reports first.
    stub.push(HttpsStub::silent());
    std::vector<bool> busy_at_notice;
    QObject::connect(manager.get(), &UpdateManager::operationFinished,
                     [&] { busy_at_notice.push_back(manager->busy()); });
    manager->manualCheck();
    manager->manualCheck();
    EXPECT_TRUE(QTest::qWaitFor([&] { return notices->count() == 2; }, 20000));
    EXPECT_EQ(stub.requests().size(), 2);
    // Busy is off at the first notice even though the other request is still waiting, so it does
    // not tell how many checks are running.
    EXPECT_EQ(busy_at_notice, (std::vector<bool>{false, false}));
    EXPECT_EQ(notices->at(0).at(1).toString(), u"Version 1.0.1 is available."_qs);
    EXPECT_EQ(notices->at(1).at(0).toString(), u"Update check failed"_qs);
}

TEST_F(UpdateCheck, OnlyHttpsManifestAddressesAreFetched) {
    for (const QString& url : {stub.url().replace(u"https://"_qs, u"http://"_qs),
                               stub.url().replace(u"https://"_qs, u"HTTPS://"_qs)}) {
        ReleaseConfig config;
        config.update_manifest_url = url.toStdString();
        auto manager = make(config);
        manager->manualCheck();
        EXPECT_EQ(last_notice(), (Notice{u"Update check failed"_qs, u"Update manifest URL must use HTTPS."_qs,
                                         u"warning"_qs}));
        // One change instead of three, as busy was never switched on.
        EXPECT_EQ(changed->count(), 1);
        EXPECT_FALSE(manager->busy());
        EXPECT_EQ(manager->snapshot().severity, "warning");
        EXPECT_EQ(manager->snapshot().last_checked_at, "");
        EXPECT_FALSE(fs::exists(manager->state_path()));
    }
    // Gives a stray connection time to arrive; without the wait a count of 0 would prove little.
    QTest::qWait(200);
    EXPECT_EQ(stub.connections(), 0);
}

TEST_F(UpdateCheck, WithoutAnAddressNothingIsSent) {
    auto manager = make(ReleaseConfig{});
    manager->startupCheck();
    EXPECT_EQ(changed->count(), 1);
    EXPECT_EQ(notices->count(), 0);
    manager->manualCheck();
    // The startup check signals a change but sends no notice; the manual one after it does both,
    // hence 2 in total.
    EXPECT_EQ(changed->count(), 2);
    EXPECT_EQ(last_notice(),
              (Notice{u"Updates"_qs, u"Update checks are not configured yet."_qs, u"warning"_qs}));
    // The hint that nothing is configured goes into the notice only and leaves the snapshot at its
    // defaults.
    EXPECT_EQ(manager->snapshot(), UpdateSnapshot{});
}

TEST_F(UpdateCheck, AStartupCheckIsSilentAndAServiceBaseAddressWorks) {
    ReleaseConfig config;
    // Trailing slashes are cut before the path is added: /v1// leads to
    // /v1/update-manifest/server/stable, where server is the name given to the manager in make().
    config.api_base_url = stub.url(u"/v1//"_qs).toStdString();
    auto manager = make(config);
    stub.push(HttpsStub::ok(R"({"version": "1.0.1"})"));
    manager->startupCheck();
    // With no notice to wait for, the third change marks the end: busy on, busy off, result.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changed->count() == 3; }, 20000));
    EXPECT_EQ(notices->count(), 0);
    EXPECT_TRUE(manager->updateAvailable());
    ASSERT_EQ(stub.requests().size(), 1);
    EXPECT_TRUE(stub.requests().first().startsWith("GET /v1/update-manifest/server/stable HTTP/1.1"));
}

// A failed check, as the snapshot and the notice say it.
void expect_failed(const UpdateManager& manager, const Notice& notice, const std::string& reason) {
    EXPECT_EQ(std::get<0>(notice), u"Update check failed"_qs);
    EXPECT_EQ(std::get<1>(notice).toStdString(), manager.snapshot().message);
    EXPECT_TRUE(manager.snapshot().message.starts_with("Update check failed: " + reason))
        << manager.snapshot().message;
    // Fits only a manager that knew of no update, since a failed check keeps one found earlier.
    EXPECT_FALSE(manager.snapshot().update_available);
    EXPECT_FALSE(manager.busy());
}

TEST_F(UpdateCheck, CertificatesAreChecked) {
    const auto& certificates = test::test_certificates();
    const std::pair<QSslCertificate, QSslKey> servers[] = {
        {certificates.untrusted, certificates.untrusted_key},
        {certificates.wrong_name, certificates.wrong_name_key},
    };
    for (const auto& [certificate, key] : servers) {
        HttpsStub bad(certificate, key);
        // Would be announced as version 9.0 if the handshake went through, so an accepted
        // certificate could not go unnoticed.
        bad.push(HttpsStub::ok(R"({"version": "9.0"})"));
        ReleaseConfig config;
        config.update_manifest_url = bad.url().toStdString();
        auto manager = make(config);
        expect_failed(*manager, check(*manager), "SSL handshake failed");
        // The connection is opened but broken off in the handshake, before a request is sent.
        EXPECT_TRUE(bad.requests().isEmpty());
        EXPECT_EQ(bad.connections(), 1);
    }
}

TEST_F(UpdateCheck, ARedirectToPlainHttpIsNotFollowed) {
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    int plain_connections = 0;
    QObject::connect(&plain, &QTcpServer::newConnection, [&] { ++plain_connections; });
    stub.push(HttpsStub::redirect(QStringLiteral("http://127.0.0.1:%1/manifest").arg(plain.serverPort())));
    auto manager = make(stub_config());
    expect_failed(*manager, check(*manager), "Insecure redirect");
    QTest::qWait(200);
    EXPECT_EQ(plain_connections, 0);
    EXPECT_EQ(stub.requests().size(), 1);
}

TEST_F(UpdateCheck, ASilentServerEndsAtTheTransferTimeout) {
    stub.push(HttpsStub::silent());
    // Wide enough for the TLS handshake on a loaded machine or a sanitizer build: the request has
    // to reach the server before the time-out ends it.
    auto manager = make(stub_config(), std::chrono::milliseconds(3000));
    // The transfer timeout ends the request as the network layer's cancellation.
    expect_failed(*manager, check(*manager), "Operation canceled");
    EXPECT_EQ(stub.requests().size(), 1);
    EXPECT_FALSE(manager->snapshot().last_checked_at.empty());
}

TEST_F(UpdateCheck, AFailedStateWriteIsLoggedAndTheNoticeSaysSo) {
    auto manager = make(stub_config());
    // A folder at the path of the state file makes the write fail, while the check itself
    // succeeds.
    fs::create_directories(manager->state_path());
    stub.push(HttpsStub::ok(R"({"version": "1.0.1"})"));
    test::LogCapture log(log::Level::Warning);
    // The failed write shows in the notice: its severity turns to warning and the reason is added.
    // The update found is still offered.
    EXPECT_EQ(check(*manager),
              (Notice{u"Updates"_qs,
                      u"Version 1.0.1 is available. The result could not be saved to "_qs +
                          QString::fromStdString(manager->state_path().string()) + u" (Is a directory)."_qs,
                      u"warning"_qs}));
    EXPECT_EQ(log.count("ERROR core.update_manager: Failed to write update state: "), 1);
    EXPECT_EQ(changed->count(), 3);
    EXPECT_TRUE(manager->updateAvailable());
    EXPECT_TRUE(fs::is_directory(manager->state_path()));
}

TEST_F(UpdateCheck, OnlyTheStateFileIsWritten) {
    // Lists regular files anywhere under the temp home, so a download or leftover temporary file
    // would show up as an extra entry.
    const auto files = [&] {
        std::set<fs::path> out;
        for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
            if (entry.is_regular_file()) out.insert(entry.path());
        }
        return out;
    };
    auto manager = make(stub_config());
    const std::set<fs::path> before = files();
    stub.push(HttpsStub::ok(R"({"version": "1.0.1", "download_url": "https://127.0.0.1/x.tar.gz",
        "notes_url": "https://127.0.0.1/notes"})"));
    check(*manager);
    manager->openReleaseNotes();
    std::set<fs::path> expected = before;
    expected.insert(manager->state_path());
    EXPECT_EQ(files(), expected);
    // The link goes to the browser only.
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(u"https://127.0.0.1/notes"_qs)}));
    // One request, for the manifest: nothing is fetched from download_url.
    EXPECT_EQ(stub.requests().size(), 1);
}

}  // namespace
}  // namespace spotwright::core
