// The POSIX calls where the rules take the system's word: which groups an
// unprivileged process may give a file it owns.
#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "system/calls.h"

namespace {

// Its effective group, even where the supplementary groups do not hold it:
// a dry run must not foretell a failure that the run would not meet.
TEST(may_take_group, takes_the_effective_group_beside_the_supplementary_ones) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can drop its supplementary groups";
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            if (setgroups(0, nullptr) != 0 || setegid(4321) != 0) std::_Exit(3);
            auto &calls = sampflip::fix::system::real_calls();
            std::_Exit(calls.may_take_group(4321) && !calls.may_take_group(4322) ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
