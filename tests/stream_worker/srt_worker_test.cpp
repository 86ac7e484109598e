/*
 * Runs an SrtWorker to its end against scripted fakes in virtual time, then checks what they
 * recorded: status texts, opened URLs and options, waits and process calls. A test fills a Loop
 * with control messages and open outcomes before run(), which blocks the test, so later events
 * have to come from the clock's on_sleep hook. A stop message ends most runs, queued by that hook
 * or by the clock once its limit has passed. The process fakes write to a shared log because the
 * worker owns and destroys them before the checks read it.
 */
#include "video/stream/module/srt_worker.h"

#include <gtest/gtest.h>

#include "worker_fakes.h"

namespace spotwright::video::stream::testing {
namespace {

// The strings go into the message untouched, so a test can hand the worker blanks, mixed case or a
// malformed port and see what it makes of them.
ControlMessage srt_config(const std::string& host, const std::string& port,
                          const std::string& mode = "caller", const std::string& passphrase = "") {
    ControlMessage m;
    m.kind = ControlMessage::Kind::Config;
    m.srt_host = host;
    m.srt_port = port;
    m.srt_mode = mode;
    m.srt_passphrase = passphrase;
    return m;
}

// One log is shared by all processes a FakeReader starts, so its counters add up over
// reconnections.
struct ProcessLog {
    int started = 0;
    int terminates = 0;
    int kills = 0;
    // Counts processes that had already ended when they were destroyed. It equals `started` only
    // if none was dropped while still running.
    int reaped = 0;
    // False plays a process that ignores terminate and ends only on kill.
    bool exits_on_terminate = true;
    std::vector<std::vector<std::string>> args;
};

class FakeProcess : public ExternalProcess {
public:
    explicit FakeProcess(std::shared_ptr<ProcessLog> log) : _log(std::move(log)) {}
    ~FakeProcess() override { _log->reaped += _ended ? 1 : 0; }
    // No such descriptor is opened. The number only has to turn up again in the URL given to the
    // opener, "pipe:42".
    int output_fd() const override { return 42; }
    void terminate() override {
        _log->terminates += 1;
        _ended = _log->exits_on_terminate;
    }
    void kill() override {
        _log->kills += 1;
        _ended = true;
    }
    bool exited() override { return _ended; }
    // Answers at once and leaves the fake clock alone, so a wait that runs out costs no virtual
    // time and adds nothing to the recorded sleeps.
    bool wait(double) override { return _ended; }

private:
    std::shared_ptr<ProcessLog> _log;
    bool _ended = false;
};

class FakeReader : public ExternalReader {
public:
    // nullopt means that the search finds no usable program.
    std::optional<std::string> program = "/usr/bin/ffmpeg";
    int searches = 0;
    std::shared_ptr<ProcessLog> log = std::make_shared<ProcessLog>();
    std::optional<std::string> find_ffmpeg_with_srt() override {
        searches += 1;
        return program;
    }
    // The program path is ignored here because the worker also passes it as the first element of
    // `args`, which is logged.
    std::unique_ptr<ExternalProcess> start(const std::string&,
                                           const std::vector<std::string>& args) override {
        log->started += 1;
        log->args.push_back(args);
        return std::make_unique<FakeProcess>(log);
    }
};

// Member order matters: the clock hooks into the channel and unhooks in its destructor, and the
// worker is handed all four fakes, so it is declared after them and destroyed first. The probe
// lambda captures `this`, so a Loop must stay where it was built.
struct Loop {
    FakeChannel channel;
    FakeClock clock{channel};
    FakeOpener opener;
    FakeReader reader;
    bool av_srt = true;
    int probes = 0;
    SrtWorker worker{channel, opener, clock, reader, [this] {
                         probes += 1;
                         return av_srt;
                     }};
    int run() { return worker.run(); }
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& s : channel.sent) t.push_back(s.message);
        return t;
    }
    int count_text(const std::string& text) const {
        int n = 0;
        for (const auto& s : channel.sent) n += s.message == text ? 1 : 0;
        return n;
    }
    // Stops once the first frame is written.
    void stop_after_first_frame() {
        // The fake clock turns channel waits into sleeps too, so this hook runs after both.
        // Sharing `stop_sent` with the clock's own limit keeps a second stop out of the queue.
        clock.on_sleep = [this](FakeClock& c) {
            if (!channel.frames.empty() && !c.stop_sent) {
                c.channel.control.push_back(stop_message());
                c.stop_sent = true;
            }
        };
    }
    // Channel waits are recorded as sleeps of at most 0.001 s, and the shortest backoff is 1 s, so
    // the threshold separates the two.
    std::vector<double> backoffs() const {
        std::vector<double> waits;
        for (double s : clock.sleeps) {
            if (s >= 1.0) waits.push_back(s);
        }
        return waits;
    }
};

// One picture, then silence without an error: unless the test stops the loop, such a stream ends
// in a stall. Each call makes its own drainer script, whereas copies of one outcome share theirs.
OpenOutcome streaming() {
    OpenOutcome ok;
    ok.drainer->frames.push_back(picture(16, 8));
    return ok;
}

TEST(SrtWorkerLoop, UrlOptionsAndTextsFollowTheMode) {
    struct Case {
        const char* host;
        const char* port;
        const char* mode;
        const char* url;
        const char* srt_mode;
        const char* shown;
        const char* connected;
    };
    const Case cases[] = {
        {" 127.0.0.1 ", " 9000 ", "caller", "srt://127.0.0.1:9000", "caller", "caller",
         "Connected (SRT/caller): 127.0.0.1:9000"},
        {"cam.example", "9000", "Listener", "srt://0.0.0.0:9000", "listener", "listener",
         "Connected (SRT/listener): 0.0.0.0:9000"},
        {"", "9001", "listener", "srt://0.0.0.0:9001", "listener", "listener",
         "Connected (SRT/listener): 0.0.0.0:9001"},
        {"::1", "9000", "rendezvous", "srt://[::1]:9000", "rendezvous", "rendezvous",
         "Connected (SRT/rendezvous): ::1:9000"},
        {"10.0.0.1", "9000", " listener", "srt://10.0.0.1:9000", "caller", " listener",
         "Connected (SRT/ listener): 10.0.0.1:9000"},
        {"10.0.0.1", "9000", "", "srt://10.0.0.1:9000", "caller", "", "Connected (SRT/): 10.0.0.1:9000"},
    };
    for (const Case& c : cases) {
        Loop loop;
        loop.channel.control = {srt_config(c.host, c.port, c.mode)};
        loop.opener.outcomes = {streaming()};
        loop.stop_after_first_frame();
        loop.run();
        // An assertion rather than an expectation, since options[0] is read next and would not
        // exist without an open.
        ASSERT_EQ(loop.opener.urls, std::vector<std::string>{c.url}) << c.mode;
        const OptionList options = {{"mode", c.srt_mode}, {"latency", "20000"}, {"transtype", "live"}};
        EXPECT_EQ(loop.opener.options[0].format, options) << c.mode;
        EXPECT_TRUE(loop.opener.options[0].low_latency);
        // The whole list is compared, so a repeated status or an extra text on stopping fails as
        // well.
        const std::vector<std::string> texts = {
            "Waiting for SRT config...", "Connecting (SRT/" + std::string(c.shown) + ")...", c.connected};
        EXPECT_EQ(loop.texts(), texts) << c.mode;
        EXPECT_EQ(loop.reader.searches, 0);
    }
}

TEST(SrtWorkerLoop, PassphraseGoesAsAnOptionAndIsMaskedInDetails) {
    Loop loop;
    // Shaped like a piece of a URL query: appended to the URL unescaped, it would read as a
    // further option. The expected URL therefore carries no query at all.
    const std::string secret = "x&pbkeylen=32";
    loop.channel.control = {srt_config("127.0.0.1", "9000", "caller", secret)};
    loop.opener.outcomes = {OpenOutcome{"Input/output error near " + secret}, streaming()};
    loop.stop_after_first_frame();
    loop.run();
    const OptionList options = {{"mode", "caller"},
                                {"latency", "20000"},
                                {"passphrase", secret},
                                {"pbkeylen", "16"},
                                {"transtype", "live"}};
    ASSERT_EQ(loop.opener.options.size(), 2u);
    EXPECT_EQ(loop.opener.options[0].format, options);
    EXPECT_EQ(loop.opener.urls[0], "srt://127.0.0.1:9000");
    EXPECT_EQ(loop.count_text("Failed to open SRT stream. Retrying... (Input/output error near ***)"), 1);
    // Looks for the tail of the passphrase, which also catches a text that masks only part of it.
    for (const auto& text : loop.texts()) EXPECT_EQ(text.find("pbkeylen"), std::string::npos) << text;
}

TEST(SrtWorkerLoop, BadPortOrHostFailsTheAttemptWithADetail) {
    struct Case {
        const char* host;
        const char* port;
        const char* mode;
        const char* detail;
    };
    const char* PORT = "SRT port must be a whole number from 1 to 65535";
    const char* HOST = "SRT host must be an IP address or a host name";
    // An empty host fails only where it is needed; a listener accepts it. The port is checked in
    // listener mode too. "h:1" has a colon without being an IPv6 address, and brackets around an
    // IPv4 address are refused.
    const Case cases[] = {
        {"10.0.0.1", "9000?mode=listener", "caller", PORT},
        {"10.0.0.1", "0", "caller", PORT},
        {"10.0.0.1", "65536", "caller", PORT},
        {"10.0.0.1", "-1", "listener", PORT},
        {"10.0.0.1", "9000.0", "caller", PORT},
        {"", "9000", "caller", HOST},
        {"a?mode=listener", "9000", "caller", HOST},
        {"h:1", "9000", "rendezvous", HOST},
        {"-bad.example", "9000", "caller", HOST},
        {"[10.0.0.1]", "9000", "caller", HOST},
    };
    for (const Case& c : cases) {
        Loop loop;
        loop.channel.control = {srt_config(c.host, c.port, c.mode)};
        // The first backoff of 1 s already passes this limit, so the stop arrives after one
        // attempt and the failure text appears exactly once.
        loop.clock.limit = 0.5;
        loop.run();
        EXPECT_TRUE(loop.opener.urls.empty()) << c.host << " " << c.port;
        EXPECT_EQ(loop.count_text(std::string("Failed to open SRT stream. Retrying... (") + c.detail + ")"),
                  1)
            << c.host << " " << c.port;
    }
}

TEST(SrtWorkerLoop, BackoffGrowsToAMinuteAndOnlyASuccessfulOpenResetsIt) {
    Loop loop;
    loop.channel.control = {srt_config("10.0.0.1", "9000")};
    for (int i = 0; i < 8; ++i) loop.opener.outcomes.push_back(OpenOutcome{"Connection refused"});
    loop.opener.outcomes.push_back(streaming());
    loop.opener.outcomes.push_back(OpenOutcome{"Connection refused"});
    int opens_seen = 0;
    loop.clock.on_sleep = [&](FakeClock& c) {
        // A new source after the sixth failure does not reset the wait.
        if (loop.opener.urls.size() == 6 && opens_seen == 5)
            c.channel.control.push_back(srt_config("10.0.0.2", "9000"));
        opens_seen = static_cast<int>(loop.opener.urls.size());
        // The tenth open has failed and its 2 s wait is already recorded. Stopping here matters
        // because an opener with no outcomes left succeeds.
        if (loop.opener.urls.size() == 10 && !c.stop_sent) {
            c.channel.control.push_back(stop_message());
            c.stop_sent = true;
        }
    };
    loop.run();
    // Eight failures, a stream (its frame, then a stall), one more failure.
    const std::vector<double> waits = {1, 2, 4, 8, 16, 32, 60, 60, 1, 2};
    EXPECT_EQ(loop.backoffs(), waits);
    EXPECT_EQ(loop.count_text("Stream stalled. Reconnecting..."), 1);
    EXPECT_EQ(loop.probes, 1) << "the in-process probe runs once per worker";
}

TEST(SrtWorkerLoop, StallAfterThreeSecondsAlsoWhenEveryFrameIsTooLarge) {
    Loop loop;
    // An 8x8 picture needs 8 * 8 * 4 = 256 bytes, so none of the fifty fits. Dropped pictures must
    // not count as progress, and the warning comes once, not fifty times.
    loop.channel.capacity = 100;
    loop.channel.control = {srt_config("10.0.0.1", "9000")};
    OpenOutcome big;
    for (int i = 0; i < 50; ++i) big.drainer->frames.push_back(picture(8, 8));
    loop.opener.outcomes = {big};
    // Just enough to let the stall be declared; the 1 s backoff after it passes the limit and
    // stops the loop before a second stall.
    loop.clock.limit = 3.05;
    loop.run();
    EXPECT_EQ(loop.count_text("Frame too large for buffer (8x8, 256 bytes). Dropping."), 1);
    EXPECT_EQ(loop.count_text("Stream stalled. Reconnecting..."), 1);
    EXPECT_TRUE(loop.channel.frames.empty());
    // The stall is declared once more than 3.0 s have passed since the open.
    EXPECT_GE(loop.clock.count_waits(), 3000);
}

TEST(SrtWorkerLoop, LostStreamReconnectsAndAStuckDecoderEndsTheWorker) {
    Loop lost;
    lost.channel.control = {srt_config("10.0.0.1", "9000")};
    OpenOutcome broken;
    broken.drainer->error = true;
    lost.opener.outcomes = {broken, streaming()};
    lost.stop_after_first_frame();
    lost.run();
    EXPECT_EQ(lost.count_text("Stream lost. Reconnecting..."), 1);
    // The broken stream counts as connected too: its open succeeded and the error showed only
    // afterwards.
    EXPECT_EQ(lost.count_text("Connected (SRT/caller): 10.0.0.1:9000"), 2);
    EXPECT_EQ(lost.opener.inputs->closes, 2);

    Loop stuck;
    // The external path is used here to show that the process is still ended when the input has to
    // be left open.
    stuck.av_srt = false;
    stuck.channel.control = {srt_config("10.0.0.1", "9000")};
    OpenOutcome hangs;
    hangs.drainer->error = true;
    // The drainer's stop() reports failure, as when decoding does not return.
    hangs.drainer->stops = false;
    stuck.opener.outcomes = {hangs};
    EXPECT_EQ(stuck.run(), 0);
    EXPECT_EQ(stuck.count_text(DECODER_STALLED_TEXT), 2);
    EXPECT_EQ(stuck.opener.inputs->closes, 0) << "the input is never touched while decoding may go on";
    EXPECT_EQ(stuck.reader.log->terminates, 2);
    EXPECT_EQ(stuck.reader.log->kills, 0);
}

TEST(SrtWorkerLoop, ExternalReaderIsSearchedStartedAndEndedOnEveryConnection) {
    Loop loop;
    loop.av_srt = false;
    loop.reader.log->exits_on_terminate = false;  // killed after the wait
    loop.channel.control = {srt_config("10.0.0.1", "9000", "rendezvous")};
    OpenOutcome lost;
    lost.drainer->error = true;
    loop.opener.outcomes = {lost, streaming()};
    loop.stop_after_first_frame();
    loop.run();
    EXPECT_EQ(loop.reader.searches, 2);
    EXPECT_EQ(loop.reader.log->started, 2);
    EXPECT_EQ(loop.reader.log->kills, 2);
    // Both processes ignored terminate, so this holds only if each was killed before it was
    // dropped.
    EXPECT_EQ(loop.reader.log->reaped, 2);
    // The SRT options travel in the URL's query here, not in an option list as for an in-process
    // open. Video is copied without re-encoding, audio is left out, and the result goes to
    // standard output.
    const std::vector<std::string> args = {"/usr/bin/ffmpeg",
                                           "-loglevel",
                                           "fatal",
                                           "-fflags",
                                           "nobuffer",
                                           "-flags",
                                           "low_delay",
                                           "-i",
                                           "srt://10.0.0.1:9000?mode=rendezvous&latency=20000",
                                           "-c:v",
                                           "copy",
                                           "-an",
                                           "-f",
                                           "mpegts",
                                           "-muxdelay",
                                           "0",
                                           "-flush_packets",
                                           "1",
                                           "pipe:1"};
    EXPECT_EQ(loop.reader.log->args[0], args);
    EXPECT_EQ(loop.opener.urls[0], "pipe:42");
    // Has to match the "-f mpegts" that the process writes.
    EXPECT_EQ(loop.opener.options[0].input_format, "mpegts");
    EXPECT_EQ(loop.opener.options[0].format, (OptionList{{"probesize", "32768"}, {"analyzeduration", "0"}}));
    // The probe's answer is kept across connections, while the search for the program is repeated
    // for each.
    EXPECT_EQ(loop.probes, 1);
}

TEST(SrtWorkerLoop, WithoutSrtAnywhereOrWithAPassphraseTheExternalReaderIsNotStarted) {
    struct Case {
        std::optional<std::string> program;
        const char* passphrase;
        const char* text;
    };
    const Case cases[] = {{std::nullopt, "", SRT_MISSING_TEXT},
                          {std::string("/usr/bin/ffmpeg"), "secret-phrase", SRT_ENCRYPTED_EXTERNAL_TEXT}};
    for (const Case& c : cases) {
        Loop loop;
        loop.av_srt = false;
        loop.reader.program = c.program;
        loop.channel.control = {srt_config("10.0.0.1", "9000", "caller", c.passphrase)};
        // The waits 1 + 2 + 4 = 7 stay within the limit and the fourth, 8, makes 15, so exactly
        // four attempts run.
        loop.clock.limit = 10.0;
        loop.run();
        EXPECT_EQ(loop.reader.log->started, 0) << c.text;
        EXPECT_TRUE(loop.opener.urls.empty());
        EXPECT_EQ(loop.count_text(c.text), 4) << c.text;
        EXPECT_EQ(loop.backoffs(), (std::vector<double>{1, 2, 4, 8})) << c.text;
        EXPECT_EQ(loop.reader.searches, 4);
        // The specific text replaces the general "Failed to open" one and is not sent alongside
        // it.
        for (const auto& text : loop.texts()) EXPECT_EQ(text.find("Failed"), std::string::npos) << text;
    }
    EXPECT_EQ(std::string(SRT_MISSING_TEXT),
              "SRT requires FFmpeg with libsrt. macOS: brew install ffmpeg  Windows: install FFmpeg with SRT "
              "support");
}

TEST(SrtWorkerLoop, SameConfigChangesNothingAndStopEndsTheCommandRead) {
    Loop loop;
    // The empty config changes nothing from the start state. The second one connects, and the
    // third equals it once trimmed and lowercased. Losing the port brings back the waiting text.
    loop.channel.control = {srt_config("", ""),
                            srt_config("h", "1", "Caller"),
                            srt_config(" h ", "1", "caller"),
                            srt_config("h", "", "caller"),
                            stop_message(),
                            srt_config("h", "2")};
    loop.run();
    const std::vector<std::string> texts = {"Waiting for SRT config...", "Connecting (SRT/caller)...",
                                            "Waiting for SRT config..."};
    EXPECT_EQ(loop.texts(), texts);
    // The config queued behind the stop is left unread.
    EXPECT_EQ(loop.channel.control.size(), 1u);
    // All commands are read before any attempt to connect, so the short-lived complete config
    // never reaches the probe.
    EXPECT_EQ(loop.probes, 0);
}

}  // namespace
}  // namespace spotwright::video::stream::testing
