// The saving child of the crash test: loads the project at argv[1] and saves it again and again, one
// counter step each time, until it is killed. After its first save it writes one byte to the file
// descriptor in argv[2], so the parent knows saves are under way.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "crash_probe.h"
#include "project_io/project.h"

int main(int argc, char** argv) {
    using namespace spotwright::project_io;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <project file> <ready fd>\n", argv[0]);
        return 2;
    }
    const int ready_fd = std::atoi(argv[2]);
    try {
        Project project = Project::load(argv[1]);
        std::int64_t counter = project.get_section(testing::CRASH_PROBE_KEY).at("counter").as_int();
        bool announced = false;
        for (;;) {
            project.set_section(testing::CRASH_PROBE_KEY, testing::crash_probe_section(++counter));
            project.save();
            if (!announced) {
                const char byte = 'r';
                if (::write(ready_fd, &byte, 1) != 1) return 3;
                ::close(ready_fd);
                announced = true;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "save child: %s\n", e.what());
        return 1;
    }
}
