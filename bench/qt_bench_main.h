// The main of a benchmark that needs a Qt application object. App is QCoreApplication,
// QGuiApplication or QApplication; the GUI ones run offscreen unless QT_QPA_PLATFORM says otherwise.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>
#include <type_traits>

#include "bench_run.h"

namespace spotwright::bench {

template <typename App>
int run_benchmarks_in(int argc, char** argv) {
    if constexpr (!std::is_same_v<App, QCoreApplication>) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    return run_specified_benchmarks();
}

}  // namespace spotwright::bench
