// The main of every benchmark program without one of its own.
#include "bench_run.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    return spotwright::bench::run_specified_benchmarks();
}
