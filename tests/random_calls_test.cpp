// Random calls through the front library on the chip and software paths
// and the emulation (tests/random_calls.h): no sanitizer report, no hang, no chip protocol
// error, nothing left behind. A failure prints its seed, the call's index and
// the calls before it; `random-calls --profile P --seed N --calls M --trace`
// replays it and `--shrink` cuts it down.
#include "tests/random_calls.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using random_calls::Profile;

struct RandomRun {
    const char* name;
    Profile profile;
    uint64_t seed;
    uint64_t calls;
};

void PrintTo(const RandomRun& run, std::ostream* os) { *os << run.name; }

// Each run is a ctest case of its own, well inside its time limit under
// the sanitizer build.
const RandomRun Runs[] = {
    {"Chip1", Profile::Chip, 1, 30000},          {"Chip2", Profile::Chip, 2, 30000},
    {"Chip3", Profile::Chip, 3, 30000},          {"Chip4", Profile::Chip, 4, 30000},
    {"Chip5", Profile::Chip, 5, 30000},          {"Software1", Profile::Software, 11, 30000},
    {"Software2", Profile::Software, 12, 30000}, {"Software3", Profile::Software, 13, 30000},
    {"Software4", Profile::Software, 14, 30000}, {"MemoryDc1", Profile::MemoryDc, 21, 30000},
    {"MemoryDc2", Profile::MemoryDc, 22, 30000}, {"MemoryDc3", Profile::MemoryDc, 23, 30000},
    {"GLemu1", Profile::GLemu, 31, 30000},       {"GLemu2", Profile::GLemu, 32, 30000},
    {"GLemu3", Profile::GLemu, 33, 30000},
};

class RandomCalls : public ::testing::TestWithParam<RandomRun> {};

TEST_P(RandomCalls, RunWithoutFault) {
    random_calls::Options options;
    options.seed = GetParam().seed;
    options.profile = GetParam().profile;
    options.calls = GetParam().calls;
    const random_calls::Outcome outcome = random_calls::RunSeed(options);
    EXPECT_EQ(outcome.failure, random_calls::FailNone)
        << outcome.message << " at call " << outcome.index << " of seed " << options.seed << " (profile "
        << random_calls::ProfileName(options.profile) << ")";
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomCalls, ::testing::ValuesIn(Runs),
                         [](const ::testing::TestParamInfo<RandomRun>& info) { return std::string(info.param.name); });

}  // namespace
