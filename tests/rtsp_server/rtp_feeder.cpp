#include "rtp_feeder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "support/ffmpeg_matrix.h"

extern char** environ;

namespace spotwright::test {

pid_t spawn_quiet_ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

pid_t start_rtp_feeder(const RtpFeederOptions& options, const std::string& target) {
    std::vector<std::string> arguments = {"-re", "-f", "lavfi", "-i", options.source};
    const std::vector<std::string> matrix = matrix_arguments(options.matrix);
    arguments.insert(arguments.end(), matrix.begin(), matrix.end());
    arguments.insert(arguments.end(),
                     {"-c:v", options.codec, "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt",
                      options.pixel_format, "-g", std::to_string(options.gop), "-f", "rtp", target});
    const pid_t pid = spawn_quiet_ffmpeg(arguments);
    if (pid <= 0) throw std::runtime_error("the ffmpeg feeder could not start");
    return pid;
}

void stop_rtp_feeder(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace spotwright::test
