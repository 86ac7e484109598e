#include <cstdlib>

namespace spotwright::test {

// Called first by the test mains: where the build and the sources are (for tests that start the
// built executable or read test data), and the offscreen Qt platform, unless the caller set them.
void prepare_test_environment() {
    ::setenv("SPOTWRIGHT_BUILD_DIR", SPOTWRIGHT_BUILD_DIR_VALUE, 0);
    ::setenv("SPOTWRIGHT_SOURCE_DIR", SPOTWRIGHT_SOURCE_DIR_VALUE, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

}  // namespace spotwright::test
