// The user interface tests' main: a worker start of the test executable runs the program's workers
// (the stream receivers of the video page tests); any other start runs the tests under a
// QApplication.
#include <QApplication>

#include "support/main/run_tests.h"
#include "video/worker/dispatch.h"

int main(int argc, char** argv) {
    using namespace spotwright;
    if (video::worker::is_worker_start(argc, argv))
        return video::worker::run_worker_child(argc, argv, video::worker::program_worker_entries());
    return test::run_all_tests<QApplication>(argc, argv);
}
