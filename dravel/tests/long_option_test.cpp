// Which long option an argument names, as getopt_long matches them.
#include <gtest/gtest.h>

#include <string>

#include "dravel.h"

namespace {

// The list ends with nullptr. The cases also expect "help" and "version", which are not listed
// here, so the lookup matches options of its own as well.
const char *const program_options[] = {"verbose", "ver", "recursive", "hidden", nullptr};

struct match_case {
    const char *name;
    const char *argument;
    option_match match;
    const char *option;  // the whole name when one matches
};

// Makes gtest print only the case's name, not its raw fields, when a case fails.
void PrintTo(const match_case &c, std::ostream *os) { *os << c.name; }

class long_options : public testing::TestWithParam<match_case> {};

TEST_P(long_options, match_a_whole_name_or_the_start_of_exactly_one) {
    const long_option found = pm_long_option(GetParam().argument, program_options);
    EXPECT_EQ(found.match, GetParam().match);
    // A null name is compared as "", which is why the cases without exactly one match expect an
    // empty option.
    EXPECT_EQ(std::string(found.name != nullptr ? found.name : ""), GetParam().option);
}

// Each case's name becomes its test name, so names must be unique. For "--h", both "hidden" and
// the library's "help" start with "h", so the result is several.
INSTANTIATE_TEST_SUITE_P(
    arguments, long_options,
    testing::Values(match_case{"whole", "--recursive", option_match::one, "recursive"},
                    match_case{"one_letter", "--r", option_match::one, "recursive"},
                    match_case{"the_library_s_own", "--he", option_match::one, "help"},
                    // "ver" is whole, though "verbose" and "version" start with it too.
                    match_case{"whole_wins_over_longer_names", "--ver", option_match::one, "ver"},
                    match_case{"ambiguous", "--ve", option_match::several, ""},
                    match_case{"the_library_s_own_abbreviated", "--vers", option_match::one, "version"},
                    match_case{"ambiguous_with_the_library_s_own", "--h", option_match::several, ""},
                    match_case{"longer_than_any", "--recursively", option_match::none, ""},
                    match_case{"end_of_options", "--", option_match::none, ""},
                    match_case{"short", "-r", option_match::none, ""}),
    [](const auto &test) { return std::string(test.param.name); });

}  // namespace
