// Long runs of random calls through the front library (tests/random_calls.h),
// outside the test command. Each seed runs in a process of its own.
//
//   random-calls [--seed N] [--seeds K] [--calls M] [--profile chip|software|memory-dc|glemu]
//                [--trace] [--shrink] [--keep I,J,...] [--call-seconds S]
//                [--report-slow S]
//
// --seeds runs seeds N to N + K - 1 (default 1) with M calls each (default
// 100,000); --trace prints every call of a single seed run in this process;
// --shrink cuts a failing seed's calls down to a short sequence that still
// fails the same way and prints it; --keep runs only the seed's calls at
// those indexes (what --shrink prints), in this process;
// --report-slow prints each call that takes longer than S seconds.
#include "tests/random_calls.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace random_calls;

// How a run in a child process ended: its failure code, or 100 + the signal.
int RunInChild(const Options& options, const std::function<bool(Call*)>& source, bool quiet) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            if (!freopen("/dev/null", "w", stderr)) _exit(FailSetup);
        }
        Options child = options;
        child.exitOnFailure = true;
        const Outcome outcome = RunCalls(child, source);
        _exit(outcome.failure);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return FailSetup;
    if (WIFSIGNALED(status)) return 100 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

const char* Describe(int code) {
    switch (code) {
        case FailNone:
            return "passed";
        case 1:
            return "sanitizer report";
        case FailSetup:
            return "could not set up";
        case FailProtocol:
            return "chip protocol error";
        case FailSlow:
            return "too slow";
        case FailLeak:
            return "leak";
        case FailHang:
            return "hang";
        case FailStack:
            return "wrong stack";
        default:
            return code > 100 ? "crash (signal)" : "failure";
    }
}

// The first count calls of a seed.
std::vector<Call> Prefix(const Options& options, uint64_t count) {
    Generator g(options.seed, options.profile);
    std::vector<Call> calls;
    for (uint64_t i = 0; i < count; ++i) calls.push_back(g.Next());
    return calls;
}

// The calls of the stream at the given indexes, in order.
std::function<bool(Call*)> From(const std::vector<Call>& stream, const std::vector<uint64_t>& keep) {
    auto at = std::make_shared<size_t>(0);
    return [&stream, &keep, at](Call* c) {
        if (*at >= keep.size() || keep[*at] >= stream.size()) return false;
        *c = stream[keep[(*at)++]];
        return true;
    };
}

std::string KeepList(const std::vector<uint64_t>& keep) {
    std::string s;
    for (uint64_t i : keep) s += (s.empty() ? "" : ",") + std::to_string(i);
    return s;
}

// Delta debugging over whole calls: drops chunks while the run still fails
// with the same code.
std::vector<uint64_t> Shrink(const Options& options, const std::vector<Call>& stream, int code) {
    std::vector<uint64_t> calls;
    for (uint64_t i = 0; i < stream.size(); ++i) calls.push_back(i);
    Options trial = options;
    trial.calls = UINT64_MAX;
    size_t n = 2;
    int trials = 0;
    while (calls.size() >= 2 && trials < 4000) {
        const size_t chunk = (calls.size() + n - 1) / n;
        bool reduced = false;
        for (size_t start = 0; start < calls.size(); start += chunk) {
            std::vector<uint64_t> rest(calls.begin(), calls.begin() + static_cast<long>(start));
            rest.insert(rest.end(), calls.begin() + static_cast<long>(std::min(calls.size(), start + chunk)),
                        calls.end());
            ++trials;
            if (RunInChild(trial, From(stream, rest), true) == code) {
                calls.swap(rest);
                n = std::max<size_t>(n - 1, 2);
                reduced = true;
                break;
            }
        }
        if (!reduced) {
            if (n >= calls.size()) break;
            n = std::min(calls.size(), n * 2);
        }
    }
    return calls;
}

// The index of the call a failing run stopped at: the run again, in a child
// that writes it to a pipe.
uint64_t FailingIndex(const Options& options) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (!freopen("/dev/null", "w", stderr)) _exit(1);
        // Each call's index goes out before it runs, so a crash leaves the last.
        Generator g(options.seed, options.profile);
        uint64_t i = 0;
        Options o = options;
        o.exitOnFailure = true;
        RunCalls(o, [&](Call* c) {
            if (write(fds[1], &i, sizeof i) != sizeof i) _exit(1);
            ++i;
            *c = g.Next();
            return true;
        });
        _exit(0);
    }
    close(fds[1]);
    uint64_t last = 0, value = 0;
    while (read(fds[0], &value, sizeof value) == sizeof value) last = value;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.calls = 100000;
    uint64_t seeds = 1;
    bool shrink = false;
    std::vector<uint64_t> keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--seed" && more) {
            options.seed = std::strtoull(argv[++i], nullptr, 0);
        } else if (a == "--seeds" && more) {
            seeds = std::strtoull(argv[++i], nullptr, 0);
        } else if (a == "--calls" && more) {
            options.calls = std::strtoull(argv[++i], nullptr, 0);
        } else if (a == "--profile" && more) {
            if (!ParseProfile(argv[++i], &options.profile)) {
                std::fprintf(stderr, "random-calls: no profile %s\n", argv[i]);
                return 2;
            }
        } else if (a == "--call-seconds" && more) {
            options.callSeconds = std::atof(argv[++i]);
        } else if (a == "--keep" && more) {
            for (char* p = argv[++i]; *p;) {
                keep.push_back(std::strtoull(p, &p, 10));
                if (*p == ',') ++p;
            }
        } else if (a == "--report-slow" && more) {
            options.reportSeconds = std::atof(argv[++i]);
        } else if (a == "--trace") {
            options.trace = true;
        } else if (a == "--shrink") {
            shrink = true;
        } else {
            std::fprintf(stderr,
                         "usage: random-calls [--seed N] [--seeds K] [--calls M] [--profile chip|software|memory-dc|glemu]\n"
                         "                    [--trace] [--shrink] [--keep I,J,...] "
                         "[--call-seconds S]\n"
                         "                    [--report-slow S]\n");
            return 2;
        }
    }

    if (!keep.empty()) {
        const std::vector<Call> stream = Prefix(options, *std::max_element(keep.begin(), keep.end()) + 1);
        options.calls = UINT64_MAX;
        const Outcome outcome = RunCalls(options, From(stream, keep));
        std::printf("seed %llu, calls %s: %s\n", static_cast<unsigned long long>(options.seed), KeepList(keep).c_str(),
                    outcome.failure ? outcome.message.c_str() : "passed");
        return outcome.failure ? 1 : 0;
    }
    if (options.trace && seeds == 1 && !shrink) {
        const Outcome outcome = RunSeed(options);
        std::printf("seed %llu: %s\n", static_cast<unsigned long long>(options.seed),
                    outcome.failure ? outcome.message.c_str() : "passed");
        return outcome.failure ? 1 : 0;
    }

    int failures = 0;
    const uint64_t first = options.seed;
    for (uint64_t seed = first; seed < first + seeds; ++seed) {
        options.seed = seed;
        Generator g(seed, options.profile);
        const int code = RunInChild(
            options, [&g](Call* c) { return *c = g.Next(), true; }, false);
        std::printf("seed %llu (%s, %llu calls): %s\n", static_cast<unsigned long long>(seed),
                    ProfileName(options.profile), static_cast<unsigned long long>(options.calls), Describe(code));
        std::fflush(stdout);
        if (code == FailNone) continue;
        ++failures;
        if (!shrink) continue;
        const uint64_t index = code == FailLeak ? options.calls - 1 : FailingIndex(options);
        std::printf("  fails at call %llu; cutting down...\n", static_cast<unsigned long long>(index));
        std::fflush(stdout);
        const std::vector<Call> stream = Prefix(options, index + 1);
        const std::vector<uint64_t> keep = Shrink(options, stream, code);
        std::printf("  %zu calls still fail with: %s\n", keep.size(), Describe(code));
        for (uint64_t i : keep)
            std::printf("    %8llu %s\n", static_cast<unsigned long long>(i), Format(stream[i]).c_str());
        std::printf("  replay: random-calls --profile %s --seed %llu --keep %s\n", ProfileName(options.profile),
                    static_cast<unsigned long long>(seed), KeepList(keep).c_str());
        std::fflush(stdout);
    }
    return failures ? 1 : 0;
}
