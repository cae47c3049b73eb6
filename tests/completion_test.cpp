// The bash completion of the three programs, run in bash as the shell runs
// it: every option that a program's --help lists is offered, and nothing
// else, so that an option added to a program and not to its completion, or
// the converse, fails here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace {

// Completes the last of `words` after the program's name, in `folder`, with
// the function that the completion file registers for the program, as bash
// would for a Tab at the end of the line; one offer a line. compopt, which
// only tells readline how to show the offers, works in no other context.
const char *const complete_script = R"(
cd "$1" && source "$2" || exit 3
program=$3
shift 3
compopt() { :; }
spec=$(complete -p "$program") || exit 4
function=${spec#*-F }
function=${function%% *}
COMP_WORDS=("$program" "$@")
COMP_CWORD=$#
"$function"
if ((${#COMPREPLY[@]} > 0)); then printf '%s\n' "${COMPREPLY[@]}"; fi
)";

std::set<std::string> offered(const std::string &program, const std::vector<std::string> &words,
                              const std::string &folder = ".") {
    cli::run_options options;
    options.command = {"bash", "--norc", "--noprofile",   "-c",   complete_script,
                       "bash", folder,   COMPLETION_FILE, program};
    options.command.insert(options.command.end(), words.begin(), words.end());
    const cli::run_result result = cli::run("", options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::set<std::string> offers;
    std::istringstream lines(result.out);
    // An option whose value follows its '=' is offered with the sign.
    for (std::string line; std::getline(lines, line);)
        offers.insert(line.ends_with('=') ? line.substr(0, line.size() - 1) : line);
    return offers;
}

struct listed_options {
    std::set<std::string> short_ones;
    std::set<std::string> long_ones;
};

// The options that a help text lists, one a line at its start: "  -r,
// --recursive  ...", "  -S, --suffix=SUFFIX  ...", "      --help  ...".
listed_options listed_in_help(const std::string &path) {
    cli::run_options options;
    options.command = {path};
    options.args = {"--help"};
    const cli::run_result help = cli::run("", options);
    EXPECT_EQ(help.exit_status, 0);
    listed_options listed;
    const std::regex option_line("^ +(-[A-Za-z0-9], )?(--[a-z][a-z-]*)");
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, option_line)) continue;
        if (match[1].matched) listed.short_ones.insert(match[1].str().substr(0, 2));
        listed.long_ones.insert(match[2].str());
    }
    return listed;
}

struct program_case {
    const char *name;
    const char *path;
};

void PrintTo(const program_case &c, std::ostream *os) { *os << c.name; }

class completion : public testing::TestWithParam<program_case> {};

TEST_P(completion, offers_every_option_that_help_lists_and_no_other) {
    const listed_options listed = listed_in_help(GetParam().path);
    ASSERT_THAT(listed.long_ones, testing::IsSupersetOf({"--help", "--version"}));
    EXPECT_EQ(offered(GetParam().name, {"--"}), listed.long_ones);
    std::set<std::string> every = listed.long_ones;
    every.insert(listed.short_ones.begin(), listed.short_ones.end());
    EXPECT_EQ(offered(GetParam().name, {"-"}), every);
}

// After "--" a word that starts with a dash is a name, as the programs read it.
TEST_P(completion, offers_names_of_files_for_operands) {
    const std::string folder = testing::TempDir() + "/completion-" + GetParam().name;
    std::filesystem::create_directories(folder + "/scans");
    std::ofstream(folder + "/scan one.pgm") << "P5\n";
    std::ofstream(folder + "/-dash.pgm") << "P5\n";
    EXPECT_EQ(offered(GetParam().name, {"sc"}, folder), (std::set<std::string>{"scan one.pgm", "scans"}));
    EXPECT_EQ(offered(GetParam().name, {"--", "-d"}, folder), std::set<std::string>{"-dash.pgm"});
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(programs, completion,
                         testing::Values(program_case{"sampflip", SAMPFLIP_PATH},
                                         program_case{"sampflip-guess", SAMPFLIP_GUESS_PATH},
                                         program_case{"sampflip-fix", SAMPFLIP_FIX_PATH}),
                         [](const auto &test) {
                             std::string name = test.param.name;
                             for (char &c : name) c = c == '-' ? '_' : c;
                             return name;
                         });

// A suffix is free text: no names are offered for it, however it is given.
TEST(fix_completion, offers_nothing_for_a_backup_suffix) {
    const std::string folder = testing::TempDir() + "/completion-suffix";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/a.pgm") << "P5\n";
    for (const std::vector<std::string> &words : std::vector<std::vector<std::string>>{
             {"-S", ""}, {"--suffix", ""}, {"--suffix", "="}, {"--suffix", "=", ""}, {"--backup", "="}})
        EXPECT_EQ(offered("sampflip-fix", words, folder), std::set<std::string>{}) << words.front();
    EXPECT_EQ(offered("sampflip-fix", {"-b", ""}, folder), std::set<std::string>{"a.pgm"});
    std::filesystem::remove_all(folder);
}

}  // namespace
