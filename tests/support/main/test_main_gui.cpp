#include <QApplication>

#include <gtest/gtest.h>

namespace spotwright::test {
void prepare_test_environment();
}

int main(int argc, char** argv) {
    spotwright::test::prepare_test_environment();
    QCoreApplication::setApplicationName("Spotwright");
    QCoreApplication::setOrganizationName("Spotwright");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
