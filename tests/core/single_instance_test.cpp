#include "core/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/app_paths.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace spotwright::core {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::TempHome;

// The guard is about two processes, so some tests start this test program a second time, running
// only the same test, in a peer role named by this variable.
constexpr const char* PEER_ROLE_VAR = "SPOTWRIGHT_GUARD_PEER_ROLE";
constexpr int PEER_ACQUIRED = 3;
constexpr int PEER_LOST = 4;
// The project file an "opener" peer hands over, its bytes in hex.
constexpr const char* PEER_OPEN_PATH_VAR = "SPOTWRIGHT_GUARD_PEER_OPEN";

// In a peer process: plays the role and ends the process. Returns in the test's own process.
void act_as_peer_if_asked() {
    const QString role = qEnvironmentVariable(PEER_ROLE_VAR);
    if (role.isEmpty()) return;
    SingleInstanceGuard guard(QStringLiteral("server"));
    std::optional<fs::path> open_path;  // its bytes as given, UTF-8 or not
    if (qEnvironmentVariableIsSet(PEER_OPEN_PATH_VAR))
        open_path = QByteArray::fromHex(qgetenv(PEER_OPEN_PATH_VAR)).toStdString();
    const bool acquired = guard.acquire_or_notify(open_path);
    if (role == QLatin1String("holder") && acquired) {
        std::printf("locked\n");
        std::fflush(stdout);
        QCoreApplication::exec();  // until the test kills it
    }
    std::_Exit(acquired ? PEER_ACQUIRED : PEER_LOST);
}

std::unique_ptr<QProcess> start_peer(const char* role, const std::optional<fs::path>& open_path = {}) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // the test's temporary home
    env.insert(QString::fromLatin1(PEER_ROLE_VAR), QString::fromLatin1(role));
    // In hex: the environment as text would lose the bytes of a name that is no UTF-8.
    if (open_path)
        env.insert(QString::fromLatin1(PEER_OPEN_PATH_VAR),
                   QString::fromLatin1(QByteArray::fromStdString(open_path->string()).toHex()));
    process->setProcessEnvironment(env);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    process->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    process->waitForStarted(10000);
    return process;
}

TEST(SingleInstanceGuard, AppIdNamesLockAndPerUserChannel) {
    TempHome home;
    struct Case {
        const char* given;
        const char* app_id;
    };
    for (const Case& c : {Case{"", "spotwright"}, Case{" \t ", "spotwright"}, Case{"  server ", "server"}}) {
        SingleInstanceGuard guard(QString::fromLatin1(c.given));
        const QString id = QString::fromLatin1(c.app_id);
        EXPECT_EQ(guard.app_id(), id) << c.given;
        EXPECT_EQ(guard.server_name(), QStringLiteral("spotwright.instance.") + id);
        EXPECT_EQ(fs::path(guard.lock_file_path().toStdString()),
                  app_paths::get_instance_lock_dir() / (std::string(c.app_id) + ".lock"));
        // The channel is an abstract name of this user and this data location: no folder it
        // needs, and no other account or home that meets it.
        EXPECT_TRUE(
            guard.server_address().startsWith(guard.server_name() + QStringLiteral(".%1.").arg(::getuid())))
            << guard.server_address().toStdString();
    }
    SingleInstanceGuard here(QStringLiteral("server"));
    TempHome other_home;
    SingleInstanceGuard there(QStringLiteral("server"));
    EXPECT_NE(here.server_address(), there.server_address());
}

TEST(SingleInstanceGuard, ActivationMessageRule) {
    struct Case {
        QByteArray bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"activate", true},
        {"  activate \t", true},
        {"activate\n", true},
        {"activate-window", true},
        {"activate\nactivate\n", true},  // two messages in one read count once
        {"\xff"
         "activate",
         true},  // invalid UTF-8 is dropped before the test
        {"\xe2\x82"
         "activate\xc3",
         true},
        {"Activate", false},
        {"ACTIVATE", false},
        {"please activate", false},
        {"acti", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_activation_message(c.bytes), c.accepted) << c.bytes.toStdString();
}

TEST(SingleInstanceGuard, SecondProcessAsksTheFirstToActivateAndLoses) {
    act_as_peer_if_asked();
    TempHome home;
    SingleInstanceGuard first(QStringLiteral("server"));
    QSignalSpy activations(&first, &SingleInstanceGuard::activationRequested);
    ASSERT_TRUE(first.acquire_or_notify());
    ASSERT_TRUE(first.is_listening());
    // However old a lock held by a running process is, it is never taken over.
    const std::string lock_path = first.lock_file_path().toStdString();
    utimbuf long_ago{1000000000, 1000000000};
    ASSERT_EQ(::utime(lock_path.c_str(), &long_ago), 0);

    auto second = start_peer("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second->exitCode(), PEER_LOST) << second->readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.count() >= 1; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(activations.count(), 1);

    first.release();
    EXPECT_FALSE(fs::exists(lock_path));
    first.release();  // harmless
    SingleInstanceGuard next(QStringLiteral("server"));
    EXPECT_TRUE(next.acquire_or_notify());
}

// Any absolute path survives the trip on one line, byte for byte (a Latin-1 name too); nothing but a
// local file's open line counts.
TEST(SingleInstanceGuard, HandoverNamesTheFileOnALineOfItsOwn) {
    for (const char* path : {"/shows/Hamlet.spw", "/shows/two words/act 1.spw", "/shows/line\nbreak.spw",
                             "/shows/caf\xc3\xa9 100%.spw", "/shows/#hash?.spw", "/shows/caf\xe9.spw",
                             "/d\xe9"
                             "cors/\xff\xfe.spw"}) {
        const fs::path given(path);
        const QByteArray message = handover_message(given);
        ASSERT_TRUE(message.startsWith(ACTIVATION_MESSAGE)) << path;
        EXPECT_TRUE(is_activation_message(message));
        const QList<QByteArray> lines = message.split('\n');
        ASSERT_EQ(lines.size(), 3) << path;  // activate, open ..., and the empty rest after the last end
        EXPECT_EQ(opened_file_of_line(lines[1]), std::optional<fs::path>(given)) << path;
    }
    EXPECT_EQ(handover_message(std::nullopt), QByteArray(ACTIVATION_MESSAGE));
    // What a start of the version before sends.
    EXPECT_EQ(opened_file_of_line("open file:///shows/two%20words/caf%C3%A9.spw"),
              std::optional<fs::path>("/shows/two words/caf\xc3\xa9.spw"));
    for (const char* line :
         {"activate", "open", "open ", "open relative.spw", "open https://host/show.spw",
          "Open file:///shows/a.spw", "opens file:///shows/a.spw", "open file:show.spw",
          "open file://host/shows/a.spw", "open file:///shows/a%2", "open file:///a%00b.spw"})
        EXPECT_EQ(opened_file_of_line(line), std::nullopt) << line;
}

TEST(SingleInstanceGuard, SecondProcessHandsItsFileToTheFirst) {
    act_as_peer_if_asked();
    TempHome home;
    SingleInstanceGuard first(QStringLiteral("server"));
    std::vector<fs::path> heard;
    QObject::connect(&first, &SingleInstanceGuard::activationRequested, [&] { heard.push_back("activate"); });
    QObject::connect(&first, &SingleInstanceGuard::openRequested,
                     [&](const fs::path& path) { heard.push_back(path); });
    ASSERT_TRUE(first.acquire_or_notify());

    const fs::path file = "/shows/second start/Oth\xe9llo.spw";  // a Latin-1 name
    auto second = start_peer("second", file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second->exitCode(), PEER_LOST) << second->readAllStandardError().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.size() >= 2; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(heard, (std::vector<fs::path>{"activate", file}));  // raised first, then asked to open
}

TEST(SingleInstanceGuard, AnOpenLineSplitOverReadsIsHeardOnceWhole) {
    TempHome home;
    SingleInstanceGuard guard(QStringLiteral("server"));
    QSignalSpy activations(&guard, &SingleInstanceGuard::activationRequested);
    QSignalSpy opens(&guard, &SingleInstanceGuard::openRequested);
    ASSERT_TRUE(guard.acquire_or_notify());
    QLocalSocket client;
    guard.connect_to_channel(client, QIODevice::WriteOnly);
    ASSERT_TRUE(client.waitForConnected(2000));
    const QByteArray message = handover_message(fs::path("/shows/Lear.spw"));
    const qsizetype cut = message.indexOf("file:") + 4;
    client.write(message.left(cut));
    client.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(opens.count(), 0) << "half a line opens nothing";
    client.write(message.mid(cut));
    client.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens.count() == 1; }, 5000));
    EXPECT_EQ(opens[0][0].value<fs::path>(), fs::path("/shows/Lear.spw"));
    EXPECT_EQ(activations.count(), 1);

    // A line without its end is dropped with its connection.
    QLocalSocket cut_short;
    guard.connect_to_channel(cut_short, QIODevice::WriteOnly);
    ASSERT_TRUE(cut_short.waitForConnected(2000));
    cut_short.write("activate\nopen file:///shows/Macbeth.spw");
    cut_short.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.count() == 2; }, 5000));
    cut_short.disconnectFromServer();
    QTest::qWait(100);
    EXPECT_EQ(opens.count(), 1);
}

TEST(SingleInstanceGuard, LockOfAKilledProcessIsTakenOver) {
    act_as_peer_if_asked();
    TempHome home;
    auto holder = start_peer("holder");
    bool locked = false;  // the peer's own test output comes first
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            while (holder->canReadLine()) locked = locked || holder->readLine().trimmed() == "locked";
            return locked || holder->state() == QProcess::NotRunning;
        },
        20000));
    ASSERT_TRUE(locked);
    holder->kill();
    ASSERT_TRUE(holder->waitForFinished(10000));

    SingleInstanceGuard guard(QStringLiteral("server"));
    ASSERT_TRUE(fs::exists(guard.lock_file_path().toStdString()));  // left behind by the killed process
    EXPECT_TRUE(guard.acquire_or_notify());
    EXPECT_TRUE(guard.is_listening());  // the dead process's socket name is cleared first
}

TEST(SingleInstanceGuard, HolderWithoutChannelIsNotActivatedAndLaterStartStillLoses) {
    TempHome home;
    LogCapture logs;
    SingleInstanceGuard probe(QStringLiteral("server"));
    QLockFile held(probe.lock_file_path());  // a holder that never listens
    ASSERT_TRUE(held.tryLock(0));

    SingleInstanceGuard later(QStringLiteral("server"));
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(later.acquire_or_notify());
    EXPECT_LT(elapsed.elapsed(), 3000);
    EXPECT_EQ(logs.count("Another instance is already running for server"), 1);
    EXPECT_EQ(logs.count("Single-instance activation notify failed: "), 1);

    later.release();  // never held the lock: removes nothing
    EXPECT_TRUE(fs::exists(probe.lock_file_path().toStdString()));
}

TEST(SingleInstanceGuard, ReadsStandAloneAndSilentConnectionsGoAway) {
    TempHome home;
    SingleInstanceGuard guard(QStringLiteral("server"));
    QSignalSpy activations(&guard, &SingleInstanceGuard::activationRequested);
    ASSERT_TRUE(guard.acquire_or_notify());
    auto accepted = [&] { return guard.findChildren<QLocalSocket*>(); };

    // A message split over two reads: neither read holds the whole word.
    QLocalSocket client;
    guard.connect_to_channel(client);
    ASSERT_TRUE(client.waitForConnected(2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted().size() == 1; }, 5000));
    QLocalSocket* peer = accepted().constFirst();
    QSignalSpy reads(peer, &QLocalSocket::readyRead);
    for (const char* part : {"acti", "vate\n"}) {
        const int before = reads.count();
        client.write(part);
        client.flush();
        ASSERT_TRUE(QTest::qWaitFor([&] { return reads.count() > before; }, 5000)) << part;
    }
    EXPECT_EQ(activations.count(), 0);

    // A connection that ends without a word: no activation, and its socket is deleted.
    QPointer<QLocalSocket> watched(peer);
    client.disconnectFromServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 5000));
    EXPECT_EQ(activations.count(), 0);

    QLocalSocket whole;
    guard.connect_to_channel(whole, QIODevice::WriteOnly);
    ASSERT_TRUE(whole.waitForConnected(2000));
    whole.write(ACTIVATION_MESSAGE);
    whole.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, 5000));
}

}  // namespace
}  // namespace spotwright::core
