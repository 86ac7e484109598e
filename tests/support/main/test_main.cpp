#include <QCoreApplication>

#include "run_tests.h"

int main(int argc, char** argv) {
    return spotwright::test::run_all_tests<QCoreApplication>(argc, argv);
}
