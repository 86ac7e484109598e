// The user interface tests' main: a worker start of the test executable runs the program's workers
// (the stream receivers and the NDI worker of the video page tests); any other start runs the
// tests under a QApplication, with the fake NDI runtime as the runtime (the workers inherit it).
#include <QApplication>
#include <cstdlib>

#include "support/main/run_tests.h"
#include "video/feeds/program_workers.h"

int main(int argc, char** argv) {
    using namespace spotwright;
    if (video::worker::is_worker_start(argc, argv))
        return video::worker::run_worker_child(argc, argv, video::program_worker_entries());
    ::setenv("SPOTWRIGHT_NDI_RUNTIME", SPOTWRIGHT_FAKE_NDI_RUNTIME, 0);
    return test::run_all_tests<QApplication>(argc, argv);
}
