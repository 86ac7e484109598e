// The video tests' main: a worker start of the test executable runs the program's workers and the
// scripted ones; any other start runs the tests under a QApplication (the widget tests need one),
// with the fake NDI runtime as this process's runtime and the stream module found where it was built.
#include <QApplication>
#include <cstdlib>

#include "main/scripted_workers.h"
#include "support/main/run_tests.h"
#include "video/stream/stream_module.h"

int main(int argc, char** argv) {
    using namespace spotwright;
    // The stream module lives beside the program, not beside the test executable.
    video::stream::set_stream_module_path(SPOTWRIGHT_STREAM_MODULE);
    if (video::worker::is_worker_start(argc, argv)) {
        return video::worker::run_worker_child(argc, argv, video::testing::test_worker_entries());
    }
    ::setenv("SPOTWRIGHT_NDI_RUNTIME", SPOTWRIGHT_FAKE_NDI_RUNTIME, 0);
    return test::run_all_tests<QApplication>(argc, argv);
}
