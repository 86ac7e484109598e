// Running the benchmarks a command line names, so that a set-up that failed fails the run: a
// benchmark that ends in an error (SkipWithError: its set-up was not the one it names) prints that
// error and no figure, and the program then exits non-zero. So does a --benchmark_filter that matches
// no benchmark: a mistyped name in a script must not read as a bench that passed.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace spotwright::bench {

// The display reporter --benchmark_format asks for, noting every run that ended in an error.
class ErrorNotingReporter final : public benchmark::BenchmarkReporter {
public:
    ErrorNotingReporter() : _shown(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(const Context& context) override { return _shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred) _failed = true;
        _shown->ReportRuns(runs);
    }
    void Finalize() override { _shown->Finalize(); }

    bool failed() const { return _failed; }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> _shown;
    bool _failed = false;
};

// Runs the benchmarks named on the command line (after benchmark::Initialize) and shuts the
// library down; 0 when every one ran, 1 when any ended in an error or none matched the filter (the
// library has said "Failed to match any benchmarks" then).
inline int run_specified_benchmarks() {
    ErrorNotingReporter reporter;
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() || ran == 0 ? 1 : 0;
}

}  // namespace spotwright::bench
