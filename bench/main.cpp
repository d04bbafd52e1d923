#include <QCoreApplication>

#include <benchmark/benchmark.h>

// A Qt application object first: benchmarks run child processes and use Qt's event machinery.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
