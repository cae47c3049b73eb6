// What the command line asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

struct parse_case {
    const char *name;
    // Only what follows the program's name; the test puts "sampflip-fix" in front before parsing,
    // so "-" and "--" here are real arguments, not argv[0].
    std::vector<std::string> words;  // after the program's name
    bool recursive;
    bool dry_run;
    std::vector<std::string> paths;
    // The exact message expected; empty means the parse must succeed, and only then are the fields
    // after it compared, so in error cases recursive, dry_run and paths are placeholders that
    // nothing checks.
    std::string error;
    std::string backup_suffix = {};  // empty without -b
    bool keep_times = false;         // -k
    bool flip_all = false;           // --flip
    bool allow_chown = false;        // --allow-chown
    // With --undo, outside Windows the expected suffix is "~" too, since --undo puts back backups
    // named with -b's suffix.
    bool undo = false;
};

// One test instance per parse_case; each case fills its fields positionally in the order declared
// above, so {..., "", "", false, true, true} sets flip_all and allow_chown, as "--allow" and "--f"
// abbreviate --allow-chown and --flip.
class parsing : public testing::TestWithParam<parse_case> {};

// Builds argv as main would receive it: argv points into the strings of words, which outlive the
// parse, and ends in a null pointer that argc does not count, so argc is the number of words plus
// one for the program's name.
TEST_P(parsing, gives_the_settings_and_paths) {
    std::vector<std::string> words = GetParam().words;
    words.insert(words.begin(), "sampflip-fix");
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const auto line = sampflip::fix::parse_command_line(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(line.error, GetParam().error);
    // A failed parse leaves the settings unspecified, so nothing past the message is compared.
    if (!GetParam().error.empty()) return;
    EXPECT_EQ(line.how.recursive, GetParam().recursive);
    EXPECT_EQ(line.how.dry_run, GetParam().dry_run);
    EXPECT_EQ(line.paths, GetParam().paths);
    EXPECT_EQ(line.how.backup_suffix, GetParam().backup_suffix);
    EXPECT_EQ(line.how.keep_times, GetParam().keep_times);
    EXPECT_EQ(line.how.flip_all, GetParam().flip_all);
    EXPECT_EQ(line.how.allow_chown, GetParam().allow_chown);
    EXPECT_EQ(line.how.undo, GetParam().undo);
}

// Cases common to every system come first; after them come those that differ: Windows refuses -b
// and --undo, and elsewhere the backup suffix is parsed and checked.
std::vector<parse_case> parse_cases() {
    std::vector<parse_case> cases{
        parse_case{"one_file", {"a.pgm"}, false, false, {"a.pgm"}, ""},
        parse_case{"long_options", {"--recursive", "d", "--dry-run"}, true, true, {"d"}, ""},
        parse_case{"bundled", {"-rn", "d", "e"}, true, true, {"d", "e"}, ""},
        parse_case{"long_options_abbreviated", {"--rec", "d", "--d"}, true, true, {"d"}, ""},
        parse_case{"apart", {"-n", "-r", "d"}, true, true, {"d"}, ""},
        parse_case{"double_dash_ends_options", {"-r", "--", "-n", "--help"}, true, false, {"-n", "--help"}, ""},
        parse_case{"keepdate", {"-rk", "d"}, true, false, {"d"}, "", "", true},
        parse_case{"keepdate_long", {"--keepdate", "d"}, false, false, {"d"}, "", "", true},
        parse_case{"flip", {"--flip", "-n", "d"}, false, true, {"d"}, "", "", false, true},
        parse_case{"allow_chown_abbreviated", {"--allow", "--f", "d"}, false, false, {"d"}, "", "", false, true, true},
        parse_case{"flip_with_a_value", {"--flip=yes", "d"}, false, false, {}, "option '--flip' takes no value"},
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
        parse_case{"nothing_named", {"-r"}, false, false, {}, "no file or folder named"},
        parse_case{"value_on_undo", {"--undo=all", "d"}, false, false, {}, "option '--undo' takes no value"},
        parse_case{
            "undo_with_flip",
            {"--undo", "--flip", "d"},
            false,
            false,
            {},
            "--undo puts back each file as it was before a fix, so it takes none of -k, --flip and --allow-chown"},
        parse_case{
            "undo_with_keepdate",
            {"-k", "--undo", "d"},
            false,
            false,
            {},
            "--undo puts back each file as it was before a fix, so it takes none of -k, --flip and --allow-chown"},
    };
#ifdef _WIN32
    // Refused even with a path named, and before any path is looked at: Windows cannot rename the
    // file aside and put the copy in place in one step.
    cases.push_back(parse_case{"backup_on_windows",
                               {"-b", "d"},
                               false,
                               false,
                               {},
                               "-b (--backup) is not available on Windows, which cannot keep a file under another "
                               "name as it puts its new copy in place, in one step; copy the files first"});
    // Refused on its own, without -b, since no Windows run keeps a backup for --undo to put back.
    cases.push_back(parse_case{"undo_on_windows",
                               {"--undo", "d"},
                               false,
                               false,
                               {},
                               "--undo is not available on Windows, where no fix keeps backups (-b is refused there)"});
#else
    // -b takes the GNU tools' suffix, and the last suffix named wins
    // wherever -b stands; -S and --suffix ask for a backup themselves.
    cases.insert(
        cases.end(),
        {
            parse_case{"backup", {"-b", "d"}, false, false, {"d"}, "", "~"},
            parse_case{"backup_bundled", {"-rbn", "d"}, true, true, {"d"}, "", "~"},
            parse_case{"backup_with_a_suffix", {"--backup=.orig", "d"}, false, false, {"d"}, "", ".orig"},
            parse_case{"backup_abbreviated", {"--b", "--rec", "d"}, true, false, {"d"}, "", "~"},
            parse_case{"backup_abbreviated_with_a_suffix", {"--ba=.old", "d"}, false, false, {"d"}, "", ".old"},
            parse_case{"suffix_joined", {"--suffix=.bak", "d"}, false, false, {"d"}, "", ".bak"},
            parse_case{"suffix_apart", {"--suffix", ".bak", "d"}, false, false, {"d"}, "", ".bak"},
            parse_case{"suffix_abbreviated", {"--suf", "-1", "d"}, false, false, {"d"}, "", "-1"},
            parse_case{"short_suffix_apart", {"-S", ".bak", "-b", "d"}, false, false, {"d"}, "", ".bak"},
            parse_case{"short_suffix_joined", {"-rS.bak", "d"}, true, false, {"d"}, "", ".bak"},
            parse_case{"last_suffix_wins", {"--backup=.a", "-S", ".b", "-b", "d"}, false, false, {"d"}, "", ".b"},
            // --undo puts back the backups of -b's suffix.
            parse_case{"undo", {"--undo", "d"}, false, false, {"d"}, "", "~", false, false, false, true},
            parse_case{"undo_abbreviated", {"--un", "-rn", "d"}, true, true, {"d"}, "", "~", false, false, false, true},
            parse_case{"undo_with_a_suffix",
                       {"-S", ".orig", "--undo", "d"},
                       false,
                       false,
                       {"d"},
                       "",
                       ".orig",
                       false,
                       false,
                       false,
                       true},
            parse_case{"undo_with_an_image_suffix",
                       {"--undo", "--suffix=.bak.pnm", "d"},
                       false,
                       false,
                       {},
                       "the backup suffix '.bak.pnm' can give a backup a name that ends in .pnm, which -r would take "
                       "for an image to fix and flip back; choose another, such as ~ or .orig"},
            parse_case{"suffix_missing", {"d", "--suffix"}, false, false, {}, "option '--suffix' needs a suffix"},
            parse_case{"short_suffix_missing", {"d", "-bS"}, false, false, {}, "option '-S' needs a suffix"},
            parse_case{"value_on_a_flag", {"--dry=yes", "d"}, false, false, {}, "option '--dry-run' takes no value"},
            parse_case{"no_name_before_a_value", {"--=x", "d"}, false, false, {}, "unknown option '--=x'"},
            parse_case{
                "suffix_of_an_image_name",
                {"-S", ".Bak.PGM", "d"},
                false,
                false,
                {},
                "the backup suffix '.Bak.PGM' can give a backup a name that ends in .pgm, which -r would take for "
                "an image to fix and flip back; choose another, such as ~ or .orig"},
            parse_case{"suffix_that_ends_an_image_name",
                       {"--suffix=am", "d"},
                       false,
                       false,
                       {},
                       "the backup suffix 'am' can give a backup a name that ends in .pam, which -r would take for an "
                       "image to fix and flip back; choose another, such as ~ or .orig"},
            parse_case{"suffix_with_a_slash",
                       {"-S", "x/y", "d"},
                       false,
                       false,
                       {},
                       "the backup suffix 'x/y' holds a '/': a backup stays beside its file"},
            parse_case{"empty_suffix",
                       {"--backup=", "d"},
                       false,
                       false,
                       {},
                       "the backup suffix is empty: a backup would take its file's own name"},
        });
#endif
    return cases;
}

// A suffix that could end a backup's name in an image's extension, in any
// case, would have the next -r flip the backup back.
TEST(backup_suffix_error, refuses_every_suffix_that_can_end_an_image_name_in_any_case) {
    // A suffix, and whether backup_suffix_error must refuse it, that is, return a non-empty
    // message.
    struct row {
        const char *suffix;
        bool refused;
    };
    // A suffix is refused when some file name it is appended to can end in an image extension,
    // ignoring case: "M" after "a.pa" gives "a.paM", which ends in .pam, and "AM" after "a.p"
    // gives "a.pAM"; ".PAMx" ends in x, and "~" and ".orig" end in no extension letter, so they
    // pass.
    for (const row r : {row{.suffix = ".PAM", .refused = true}, row{.suffix = ".PGM", .refused = true},
                        row{.suffix = ".Ppm", .refused = true}, row{.suffix = ".pBm", .refused = true},
                        row{.suffix = "x.PNM", .refused = true}, row{.suffix = "AM", .refused = true},
                        row{.suffix = "M", .refused = true}, row{.suffix = "~", .refused = false},
                        row{.suffix = ".orig", .refused = false}, row{.suffix = ".PAMx", .refused = false}})
        EXPECT_EQ(!sampflip::fix::backup_suffix_error(r.suffix).empty(), r.refused) << r.suffix;
}

// Each instance is named after its case, so case names must be unique and made of letters, digits
// and underscores, as gtest requires of test names.
INSTANTIATE_TEST_SUITE_P(words, parsing, testing::ValuesIn(parse_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
