// The loading child of the memory test: loads the project at argv[1] and prints on standard output
// what the load gave (the error's message, or "loaded") on one line and its own peak resident
// memory in KiB on the next.
#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <string>

#include "project_io/project.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <project file>\n", argv[0]);
        return 2;
    }
    std::string outcome = "loaded";
    try {
        spotwright::project_io::Project::load(argv[1]);
    } catch (const std::exception& e) {
        outcome = e.what();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%s\n%ld\n", outcome.c_str(), usage.ru_maxrss);
    return 0;
}
