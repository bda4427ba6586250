// The main of a benchmark that runs once per display depth: with --bits=16
// or 32 it registers that depth's benchmarks and runs them; without, it runs
// itself once per depth, each in a process of its own, as the display mode
// changes once per process, before its first window.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Registers the benchmarks of one depth; after them, report runs once the
// results are in (may be null).
struct PerDepthBench {
    const char* program;
    void (*registerAll)(int bits);
    void (*report)(int bits);
};

inline int RunOneDepth(const PerDepthBench& bench, int bits, int* argc, char** argv) {
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return 1;
    bench.registerAll(bits);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bench.report) bench.report(bits);
    return fflush(stdout) == 0 ? 0 : 1;
}

inline int PerDepthMain(const PerDepthBench& bench, int argc, char** argv) {
    int bits = 0;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--bits=", 7))
            bits = std::atoi(argv[i] + 7);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    if (bits != 0) {
        if (bits != 16 && bits != 32) {
            fprintf(stderr, "%s: --bits takes 16 or 32\n", bench.program);
            return 2;
        }
        return RunOneDepth(bench, bits, &argc, argv);
    }
    int failed = 0;
    for (const int each : {16, 32}) {
        fflush(stdout);
        const pid_t child = fork();
        if (child < 0) return 1;
        if (child == 0) _exit(RunOneDepth(bench, each, &argc, argv));
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
    }
    return failed;
}
