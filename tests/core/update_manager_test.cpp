/*
 * Drives an UpdateManager through its public getters, its signals and, by way of Peer, its private
 * state, and checks how addresses, status texts and links follow from the configuration. No test
 * here starts an update check; where one needs the result of a check, it writes the snapshot
 * directly. A TempHome is created before the managers in every test, because a manager places its
 * state file under that home's app data folder. Links are opened through an injected function that
 * only records them, and refusals are read back from the operationFinished signal.
 */
#include "core/update/update_manager.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/temp_home.h"
#include "update_manager_test_peer.h"

namespace spotwright::core {
namespace {

using release_config::ReleaseConfig;
using Peer = UpdateManagerTestPeer;

// Builds a configuration from the four addresses these tests vary, in the order manifest, service
// base, downloads, website. An address left out is empty, which the manager treats as not
// configured; the other fields keep their defaults.
ReleaseConfig config(std::string manifest, std::string api = {}, std::string downloads = {},
                     std::string website = {}) {
    ReleaseConfig c;
    c.update_manifest_url = std::move(manifest);
    c.api_base_url = std::move(api);
    c.downloads_url = std::move(downloads);
    c.website_url = std::move(website);
    return c;
}

using Notice = std::tuple<QString, QString, QString>;

// Copies each recorded emission into a tuple, so that a whole sequence can be compared at once,
// order and count included. The spied signal must carry at least three arguments: title, text and
// severity.
std::vector<Notice> notices(const QSignalSpy& spy) {
    std::vector<Notice> out;
    for (const auto& args : spy)
        out.emplace_back(args.at(0).toString(), args.at(1).toString(), args.at(2).toString());
    return out;
}

// Only a downloads address is given. It does not count as a backend, yet downloadUrl() falls back
// to it because the snapshot holds no link of its own.
TEST(UpdateManager, FreshManagerWithoutAnAddress) {
    test::TempHome home;
    UpdateManager manager(config({}, {}, "https://dl.example.com"));
    EXPECT_FALSE(manager.busy());
    EXPECT_FALSE(manager.backendConfigured());
    EXPECT_EQ(manager.currentVersion(), u"1.0.0"_qs);
    EXPECT_EQ(manager.latestVersion(), u"1.0.0"_qs);
    EXPECT_EQ(manager.lastCheckedText(), u"Never"_qs);
    EXPECT_EQ(manager.releaseDateText(), u"Never"_qs);
    EXPECT_FALSE(manager.updateAvailable());
    EXPECT_EQ(manager.notesUrl(), QString());
    EXPECT_EQ(manager.downloadUrl(), u"https://dl.example.com"_qs);
    // The status shown and the message stored in the snapshot are separate texts: without a
    // manifest address statusText() ignores the stored one.
    EXPECT_EQ(manager.statusText(), u"Update manifest URL is not configured."_qs);
    EXPECT_EQ(manager.snapshot().message, "Update checks are not configured.");
    EXPECT_EQ(manager.state_path(), home.app_data() / "runtime" / "update_state.json");
    // Construction must not write the state file; having no file is the normal state before the
    // first save.
    EXPECT_FALSE(std::filesystem::exists(manager.state_path()));
}

// The blanks around the configured address are trimmed before use. With no downloads address and
// no link in the snapshot, downloadUrl() stays empty.
TEST(UpdateManager, FreshManagerWithAnAddressSendsAndEmitsNothing) {
    test::TempHome home;
    UpdateManager manager(config(" https://updates.example.com/m "));
    EXPECT_TRUE(manager.backendConfigured());
    EXPECT_EQ(manager.manifest_url(), u"https://updates.example.com/m"_qs);
    EXPECT_EQ(manager.statusText(), u"No update check performed yet."_qs);
    EXPECT_EQ(manager.snapshot().severity, "info");
    EXPECT_EQ(manager.downloadUrl(), QString());
    EXPECT_FALSE(std::filesystem::exists(manager.state_path()));
}

// Without a manifest address the manager derives one: it trims the base, drops its trailing
// slashes and appends /update-manifest/, the channel and /stable. A null or blank channel becomes
// "server", and " beta " is trimmed to "beta". A base of "///" has nothing left after trimming, so
// the backend counts as not configured rather than getting an address without a host.
TEST(UpdateManager, ManifestAddressFromTheServiceBase) {
    test::TempHome home;
    const struct {
        const char* api;
        const char* channel;
        const char* expected;
    } cases[] = {
        {"https://api.example.com/v1//", "server",
         "https://api.example.com/v1/update-manifest/server/stable"},
        {" https://api.example.com/v1 ", nullptr, "https://api.example.com/v1/update-manifest/server/stable"},
        {"https://api.example.com/v1", "  ", "https://api.example.com/v1/update-manifest/server/stable"},
        {"https://api.example.com/v1", " beta ", "https://api.example.com/v1/update-manifest/beta/stable"},
        {"///", "server", ""},
        {"", "server", ""},
    };
    for (const auto& c : cases) {
        // A null channel in the table stands for a null QString, which is a separate case from the
        // blank one.
        UpdateManager manager(config({}, c.api), c.channel ? QString::fromUtf8(c.channel) : QString());
        EXPECT_EQ(manager.manifest_url().toStdString(), c.expected) << c.api;
        EXPECT_EQ(manager.backendConfigured(), *c.expected != '\0') << c.api;
        // A derived address still leaves the start-up check unscheduled.
        EXPECT_FALSE(manager.config().updates_configured());
    }
    // A manifest address given outright wins over the service base. The channel is still kept, but
    // does not alter that address.
    UpdateManager explicit_address(config("https://m.example.com/x", "https://api.example.com"), u"beta"_qs);
    EXPECT_EQ(explicit_address.channel(), u"beta"_qs);
    EXPECT_EQ(explicit_address.manifest_url(), u"https://m.example.com/x"_qs);
}

// The spy's count is cumulative: 0 after setting the initial false again, 1 after two calls with
// true, 2 after the return to false.
TEST(UpdateManager, BusyNotifiesOnlyOnChange) {
    test::TempHome home;
    UpdateManager manager(config("https://updates.example.com/m"));
    QSignalSpy changed(&manager, &UpdateManager::stateChanged);
    Peer::set_busy(manager, false);
    EXPECT_EQ(changed.count(), 0);
    Peer::set_busy(manager, true);
    Peer::set_busy(manager, true);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(manager.busy());
    Peer::set_busy(manager, false);
    EXPECT_EQ(changed.count(), 2);
}

TEST(UpdateManager, StatusTextAndVersionsFollowTheSnapshot) {
    test::TempHome home;
    UpdateManager configured(config("https://updates.example.com/m"));
    // The values follow the field order of UpdateSnapshot: version, release date, download link,
    // notes link, message, severity, last check, availability. Reordering the fields would
    // silently change what these initializers mean, since most are strings.
    Peer::snapshot(configured) = {"1.2.0", "not a date", "", "", "Old message", "info", "", true};
    EXPECT_EQ(configured.statusText(), u"Version 1.2.0 is available."_qs);
    EXPECT_EQ(configured.latestVersion(), u"1.2.0"_qs);
    EXPECT_EQ(configured.releaseDateText(), u"Never"_qs);
    // Only the flag changes while the version stays 1.2.0, which shows that the flag, not a
    // comparison of versions, selects the text.
    Peer::snapshot(configured).update_available = false;
    EXPECT_EQ(configured.statusText(), u"Old message"_qs);

    UpdateManager unconfigured(config({}));
    // A missing address outranks an available update in the status text, but does not clear the
    // flag itself.
    Peer::snapshot(unconfigured) = {"1.2.0", "", "", "", "Old message", "info", "", true};
    EXPECT_EQ(unconfigured.statusText(), u"Update manifest URL is not configured."_qs);
    EXPECT_TRUE(unconfigured.updateAvailable());
}

// Blanks and trailing slashes are removed before /download is added, so all three spellings give
// the same page. A website of "  /  " leaves nothing, and the downloads address does not stand in
// for it.
TEST(UpdateManager, DownloadPageComesFromTheWebsite) {
    test::TempHome home;
    for (const char* website :
         {"https://www.example.com", "https://www.example.com/", " https://www.example.com/// "}) {
        UpdateManager manager(config({}, {}, {}, website));
        EXPECT_EQ(manager._download_page_url(), u"https://www.example.com/download"_qs) << website;
    }
    UpdateManager none(config({}, {}, "https://dl.example.com", "  /  "));
    EXPECT_EQ(none._download_page_url(), QString());
}

TEST(UpdateManager, LinkCommandsOpenOnlyCheckedLinks) {
    test::TempHome home;
    std::vector<QUrl> opened;
    UpdateManagerServices services;
    // The function captures the list by reference, so the list must outlive every manager that
    // holds these services.
    services.open_url = [&](const QUrl& url) { opened.push_back(url); };
    const std::vector<Notice> download_missing = {
        {u"Updates"_qs, u"Download page is not available."_qs, u"warning"_qs}};
    const std::vector<Notice> notes_untrusted = {
        {u"Updates"_qs, u"Release notes URL is not trusted for this release channel."_qs, u"warning"_qs}};

    // No website: no download page, even with a download link to show.
    UpdateManager no_site(config("https://updates.example.com/m", {}, "https://dl.example.com"), u"server"_qs,
                          nullptr, services);
    QSignalSpy no_site_notices(&no_site, &UpdateManager::operationFinished);
    no_site.openDownloadPage();
    no_site.openReleaseNotes();  // no notes link at all
    // The host is an allowed one, so the plain HTTP scheme alone causes the refusal. The notice is
    // the same as for the empty link before it.
    Peer::snapshot(no_site).notes_url = "http://updates.example.com/notes";
    no_site.openReleaseNotes();
    // Three calls were refused, so three notices are due in call order: one for the download page,
    // then two for the notes.
    std::vector<Notice> expected = download_missing;
    expected.insert(expected.end(), notes_untrusted.begin(), notes_untrusted.end());
    expected.insert(expected.end(), notes_untrusted.begin(), notes_untrusted.end());
    EXPECT_EQ(notices(no_site_notices), expected);
    EXPECT_TRUE(opened.empty());

    // A website on an allowed host: both links open, silently.
    UpdateManager site(config("https://updates.example.com/m", {}, {}, "https://www.example.com/"),
                       u"server"_qs, nullptr, services);
    QSignalSpy site_notices(&site, &UpdateManager::operationFinished);
    // The blanks, the capitals in the host and the port 8443 do not prevent a match with
    // updates.example.com.
    Peer::snapshot(site).notes_url = " https://UPDATES.example.com:8443/notes?v=1 ";
    site.openDownloadPage();
    site.openReleaseNotes();
    EXPECT_EQ(site_notices.count(), 0);
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(u"https://www.example.com/download"_qs),
                                         QUrl(u"https://UPDATES.example.com:8443/notes?v=1"_qs)}));

    // A website over plain HTTP gives no download page.
    UpdateManager plain(config("https://updates.example.com/m", {}, {}, "http://www.example.com"),
                        u"server"_qs, nullptr, services);
    QSignalSpy plain_notices(&plain, &UpdateManager::operationFinished);
    plain.openDownloadPage();
    EXPECT_EQ(notices(plain_notices), download_missing);
}

TEST(UpdateManager, LinkCheck) {
    test::TempHome home;
    UpdateManager manager(config("https://updates.example.com/m", {}, "https://Downloads.Example.com:8443/",
                                 " https://www.example.com "));
    EXPECT_EQ(
        manager._allowed_hosts(),
        (std::set<QString>{u"updates.example.com"_qs, u"downloads.example.com"_qs, u"www.example.com"_qs}));
    const struct {
        const char* raw;
        const char* expected;
    } cases[] = {
        {" https://DOWNLOADS.example.com:9/x ", "https://DOWNLOADS.example.com:9/x"},
        {"HTTPS://www.example.com/a#b", "HTTPS://www.example.com/a#b"},
        {"https://user@updates.example.com/n", "https://user@updates.example.com/n"},
        {"http://www.example.com/a", ""},
        {"https://cdn.www.example.com/a", ""},
        {"https://example.com/a", ""},
        {"https://evil.example.net/a", ""},
        {"https:///path", ""},
        {"https://[::1/x", ""},
        {"ftp://www.example.com/a", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager._validated_external_url(QString::fromUtf8(c.raw)).toStdString(), c.expected)
            << c.raw;
    }
}

}  // namespace
}  // namespace spotwright::core
