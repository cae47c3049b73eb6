// Names in the report: one line a file, however the name is spelt.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "report.h"
#include "walk.h"

namespace {

TEST(escaped, keeps_a_name_on_its_line_and_in_its_field) {
    using sampflip::fix::escaped;
    EXPECT_EQ(escaped("plain name.pgm"), "plain name.pgm");
    EXPECT_EQ(escaped("line\nbreak\r.pgm"), "line\\nbreak\\r.pgm");
    EXPECT_EQ(escaped("tab\there.pgm"), "tab\\there.pgm");
    // The escape character itself is escaped, so that the form reads back.
    EXPECT_EQ(escaped("back\\slash\\n.pgm"), "back\\\\slash\\\\n.pgm");
    EXPECT_EQ(escaped("bell\a\x1b\x1f\x7f"), "bell\\x07\\x1B\\x1F\\x7F");
    EXPECT_EQ(escaped("caf\xc3\xa9.pgm"), "caf\xc3\xa9.pgm");
}

TEST(shown_in_message, quotes_a_name_whose_ends_would_not_show) {
    using sampflip::fix::shown_in_message;
    EXPECT_EQ(shown_in_message("photos/a b.pgm"), "photos/a b.pgm");
    EXPECT_EQ(shown_in_message(""), "''");
    EXPECT_EQ(shown_in_message(" a.pgm "), "' a.pgm '");
    EXPECT_EQ(shown_in_message("'quoted'.pgm"), "'\\'quoted\\'.pgm'");
    EXPECT_EQ(shown_in_message("line\n "), "'line\\n '");
}

TEST(has_image_name, takes_the_five_endings_in_any_case) {
    using sampflip::fix::has_image_name;
    for (const char *name : {"a.pam", "a.pgm", "a.ppm", "a.pbm", "a.pnm", "A.PGM", "a.PAM", "b.PnM", ".pgm"})
        EXPECT_TRUE(has_image_name(name)) << name;
    for (const char *name : {"a.png", "a.pgm.sampflip-fix-Ab12Cd.tmp", "pgm", "a_pgm", "a.pgmx", "", "a.pg"})
        EXPECT_FALSE(has_image_name(name)) << name;
}

// What a stream held in a temporary file has had written to it.
std::string written(std::FILE *stream) {
    std::string text;
    std::rewind(stream);
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text += static_cast<char>(c);
    return text;
}

// The advice after a run that flipped an image of multiples of 256 speaks
// of backups as the run has them: a dry run without -b promises none.
TEST(advise_on_widened_files, promises_a_backup_only_where_the_fix_keeps_one) {
    struct row {
        bool dry_run;
        const char *suffix;
        const char *said;
    };
    for (const row r :
         {row{.dry_run = true, .suffix = "", .said = "; with -b the fix keeps each file as it was, to put back\n"},
          row{.dry_run = true, .suffix = "~", .said = "; the fix will keep each file as it was, as FILE~\n"},
          row{.dry_run = false, .suffix = "", .said = "; with -b the fix keeps each file as it was, to put back\n"},
          row{.dry_run = false, .suffix = ".orig", .said = "mv -f -- FILE.orig FILE puts its backup back"}}) {
        const std::unique_ptr<std::FILE, decltype(&std::fclose)> err(std::tmpfile(), &std::fclose);
        ASSERT_NE(err, nullptr);
        sampflip::fix::run_report report(stdout, err.get());
        report.count_widened_file();
        report.advise_on_widened_files(r.dry_run, r.suffix);
        const std::string said = written(err.get());
        EXPECT_NE(said.find(r.said), std::string::npos) << said;
        EXPECT_NE(said.find(r.dry_run ? "1 file to flip holds" : "1 file flipped holds"), std::string::npos) << said;
    }
}

}  // namespace
