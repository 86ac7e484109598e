// The body of the test mains: the test environment, an application object of the given kind named
// like the program, then every test.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace spotwright::test {

void prepare_test_environment();

template <typename Application>
int run_all_tests(int argc, char** argv) {
    prepare_test_environment();
    QCoreApplication::setApplicationName("Spotwright");
    QCoreApplication::setOrganizationName("Spotwright");
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace spotwright::test
