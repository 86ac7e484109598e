// An ffmpeg process as the SRT peer of a test, on 127.0.0.1 only: it sends testsrc2 as H.264 in
// MPEG-TS, as listener or caller, with an optional passphrase given as an option of its own.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/ffmpeg_matrix.h"
#include "support/free_port.h"
#include "video/worker/worker_process.h"

namespace spotwright::video::testing {

using test::free_udp_port;

class SrtPeer {
public:
    // `source`: an ffmpeg lavfi source in place of testsrc2; `pixel_format`: the one it encodes;
    // `matrix`: the YUV matrix it codes with and tags (ffmpeg_matrix.h).
    SrtPeer(const std::string& mode, int port, const std::string& passphrase = "",
            const std::string& source = "testsrc2=size=320x240:rate=25",
            const std::string& pixel_format = "yuv420p", const std::string& matrix = {}) {
        std::vector<std::string> args = {
            "/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "quiet", "-nostdin", "-re", "-f",
            "lavfi",           "-i",           source};
        const std::vector<std::string> coded = test::matrix_arguments(matrix);
        args.insert(args.end(), coded.begin(), coded.end());
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
                                 "-pix_fmt", pixel_format, "-g", "10"});
        if (!passphrase.empty()) args.insert(args.end(), {"-passphrase", passphrase, "-pbkeylen", "16"});
        args.insert(args.end(),
                    {"-f", "mpegts", "srt://127.0.0.1:" + std::to_string(port) + "?mode=" + mode});
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        _process = worker::WorkerProcess::spawn_program(args[0], args, {}, null_fd, null_fd);
        ::close(null_fd);
    }
    bool alive() { return _process.alive(); }
    void kill() {
        _process.kill();
        _process.wait_for(5.0);
    }

private:
    worker::WorkerProcess _process;
};

}  // namespace spotwright::video::testing
