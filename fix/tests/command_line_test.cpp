// What the command line asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

struct parse_case {
    const char *name;
    std::vector<std::string> words;  // after the program's name
    bool recursive;
    bool dry_run;
    std::vector<std::string> paths;
    std::string error;
};

class parsing : public testing::TestWithParam<parse_case> {};

TEST_P(parsing, gives_the_settings_and_paths) {
    std::vector<std::string> words = GetParam().words;
    words.insert(words.begin(), "sampflip-fix");
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto line = sampflip::fix::parse_command_line(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(line.error, GetParam().error);
    if (!GetParam().error.empty()) return;
    EXPECT_EQ(line.how.recursive, GetParam().recursive);
    EXPECT_EQ(line.how.dry_run, GetParam().dry_run);
    EXPECT_EQ(line.paths, GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(
    words, parsing,
    testing::Values(
        parse_case{"one_file", {"a.pgm"}, false, false, {"a.pgm"}, ""},
        parse_case{"long_options", {"--recursive", "d", "--dry-run"}, true, true, {"d"}, ""},
        parse_case{"bundled", {"-rn", "d", "e"}, true, true, {"d", "e"}, ""},
        parse_case{"long_options_abbreviated", {"--rec", "d", "--d"}, true, true, {"d"}, ""},
        parse_case{"apart", {"-n", "-r", "d"}, true, true, {"d"}, ""},
        parse_case{"double_dash_ends_options", {"-r", "--", "-n", "--help"}, true, false, {"-n", "--help"}, ""},
        parse_case{"unknown_short", {"-rx", "d"}, false, false, {}, "unknown option '-x'"},
        parse_case{"unknown_long", {"--force", "d"}, false, false, {}, "unknown option '--force'"},
        parse_case{"longer_than_an_option", {"--dry-runs", "d"}, false, false, {}, "unknown option '--dry-runs'"},
        parse_case{"standard_input",
                   {"-"},
                   false,
                   false,
                   {},
                   "'-' would be standard input, which cannot be fixed in place; name a file of that "
                   "name ./-"},
        parse_case{"nothing_named", {"-r"}, false, false, {}, "no file or folder named"}),
    [](const auto &test) { return std::string(test.param.name); });

}  // namespace
