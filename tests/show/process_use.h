// What a running process holds, read from /proc as a monitor on the show machine would read it: its
// threads, its open descriptors, its resident memory and the CPU it has used.
#pragma once

#include <unistd.h>

#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace spotwright::show_test {

struct ProcessUse {
    int threads = 0;
    int fds = 0;
    double rss_mib = 0.0;
    double cpu_s = 0.0;  // user and system time over the process's life
};

inline ProcessUse process_use(qint64 pid) {
    ProcessUse use;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream status(dir + "/status");
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "Threads:") fields >> use.threads;
        if (key == "VmRSS:") {
            double kib = 0.0;
            fields >> kib;
            use.rss_mib = kib / 1024.0;
        }
    }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++use.fds;
    // /proc/<pid>/stat: the command may hold blanks, so the fields are counted after its ")".
    std::ifstream stat(dir + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto after = all.rfind(')');
    if (after != std::string::npos) {
        std::istringstream fields(all.substr(after + 2));
        std::string skip;
        for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt: fields 3 to 13
        double utime = 0, stime = 0;
        fields >> utime >> stime;
        use.cpu_s = (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return use;
}

}  // namespace spotwright::show_test
