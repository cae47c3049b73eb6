// sampflip-fix on folders of files: what each file holds afterwards, what is
// reported, and that a fix is whole or absent when fixers overlap or die.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "fix_runs.h"
#include "test_images.h"

namespace {

using namespace test_images;
using namespace fix_runs;
namespace fs = std::filesystem;

const shape gray{64, 48, 1, 65535};
const shape rgb{40, 30, 3, 65535};

std::string commented_ppm(const field &f) {
    return "P6\n# camera: test rig 3\n40 30\n# calibration: none, \x01 as is\n65535\n" + raw_raster(rgb, f);
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The lines of `text`, sorted: the order of a folder's entries is the
// program's choice.
std::vector<std::string> sorted_lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The lines of a run's report, sorted, each line "failed" cut to its word
// and name once its reason is found to be the one on standard error.
std::vector<std::string> sorted_report(const cli::run_result &result) {
    const report_lines report = read_report(result);
    EXPECT_EQ(report.why, "");
    std::vector<std::string> lines = report.lines;
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The count that ends standard error, for these lines of the report.
std::string count_for(const std::vector<std::string> &lines) {
    std::string counted;
    for (const char *word : {"flipped", "kept", "flip", "keep", "unsure", "skipped", "failed"}) {
        const auto count = std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.starts_with(std::string(word) + "\t");
        });
        if (count != 0) counted += (counted.empty() ? "" : ", ") + std::to_string(count) + " " + word;
    }
    return count_of(counted);
}

struct file_case {
    std::string name;    // in the folder
    std::string before;  // its bytes
    std::string after;   // what it must hold after a fix; empty: as before
    std::string line;    // the report's words around the name: "flipped\t%\timages: flip keep"
    mode_t mode = 0644;
    bool posix_only = false;   // left out on Windows
    bool second_name = false;  // a hard link to it, named "<name> too"
};

// One folder holding every kind of file that a fix must get right.
class folder_fix : public testing::Test {
protected:
    void SetUp() override {
        const std::string right = pgm(gray, right_field);
        const std::string wrong = pgm(gray, wrong_field);
        const std::string right_pam = pam(rgb, "RGB", right_field);
        const std::string wrong_pam = pam(rgb, "RGB", wrong_field);
        const std::string wrong_plain = plain("P2", {40, 30, 1, 65535}, wrong_field);
        const std::string right_plain = plain("P2", {40, 30, 1, 65535}, right_field);
        // A plain raster comes out as sampflip writes it, after the header
        // as written (which here is the one sampflip writes).
        const auto sampflip_output = cli::run(wrong_plain);
        ASSERT_EQ(sampflip_output.exit_status, 0) << sampflip_output.err;
        const field widened = [](auto x, auto y, auto) { return ((3 * x + 5 * y) % 256) * 257; };
        const field times_256 = [](auto x, auto y, auto) { return ((3 * x + 5 * y) % 256) * 256; };
        const std::string noisy = pgm(gray, noise);
        const std::string gray8 = pgm({64, 48, 1, 255}, [](auto x, auto y, auto) { return (3 * x + y) % 256; });
        // Larger than the window's blocks: its raster is read straight into
        // the copy as it is judged, and the walk goes on to the next image.
        const shape large{1024, 1024, 1, 65535};
        const std::string large_right = pgm(large, natural);
        const std::string large_wrong = pgm(large, [](auto x, auto y, auto p) {
            const std::uint32_t value = natural(x, y, p);
            return (value & 0xff) << 8 | value >> 8;
        });
        // Its first rows lean to flip, but the rows below, in the other
        // order, make it unsure, as a conversion that died halfway leaves it.
        const std::string large_half =
            large_wrong.substr(0, large_wrong.size() / 2) + large_right.substr(large_right.size() / 2);

        cases_ = {
            {"right.pgm", right, "", "kept\t%"},
            {"wrong with comments.ppm", commented_ppm(wrong_field), commented_ppm(right_field), "flipped\t%"},
            {"eight-bit.pgm", gray8, "", "kept\t%"},
            // Its two bytes equal in every sample: a flip would change nothing.
            {"widened by 257.pgm", pgm(gray, widened), "", "kept\t%"},
            // 8-bit data either way: left, with the reason on the line.
            {"widened by 256.pgm", pgm(gray, times_256), "",
             "unsure\t%\tevery sample's low byte 0, which reads as 8-bit data either way"},
            {"below 256.pgm", pgm(gray, [&](auto x, auto y, auto p) { return times_256(x, y, p) >> 8; }), "",
             "unsure\t%\tevery sample's high byte 0, which reads as 8-bit data either way"},
            {"noise.pgm", pgm(gray, noise), "", "unsure\t%"},
            {"both wrong.pam", wrong_pam + wrong_pam, right_pam + right_pam, "flipped\t%\timages: flip flip"},
            {"wrong then right.pam", wrong_pam + right_pam, right_pam + right_pam, "flipped\t%\timages: flip keep"},
            {"text after.pgm", wrong + "made by a test\n", right + "made by a test\n", "flipped\t%"},
            {"plain.pgm", wrong_plain, sampflip_output.out, "flipped\t%"},
            {"truncated.pgm", wrong.substr(0, wrong.size() - 100), "", "failed\t%"},
            {"hostile.pam", "P7\nWIDTH 250000000\nHEIGHT 3\nDEPTH 1\nMAXVAL 65535\nENDHDR\n\x01\x02", "", "failed\t%"},
            {"second image cut.pam", wrong_pam + wrong_pam.substr(0, 300), "", "failed\t%"},
            {"notes.pgm", "not an image at all\n", "", "failed\t%"},
            {"large then small.pgm", large_wrong + right + wrong, large_right + right + right,
             "flipped\t%\timages: flip keep flip"},
            {"large converted in half.pgm", large_half, "", "unsure\t%"},
            {"large cut.pgm", large_wrong.substr(0, large_wrong.size() - 1), "", "failed\t%"},
            {"large then a cut one.pgm", large_wrong + wrong.substr(0, 300), "", "failed\t%"},
            {"eight-bit cut.pgm", gray8.substr(0, gray8.size() - 1), "", "failed\t%"},
            {"line\nbreak.pgm", wrong, right, "flipped\t%", 0644, true},
            {"-leading dash.pgm", wrong, right, "flipped\t%"},
            {"UPPER.PGM", wrong, right, "flipped\t%"},
            {"sub/deeper/inner.pnm", wrong, right, "flipped\t%"},
            {"private.pgm", wrong, right, "flipped\t%", 0640, true},
            // Its owner and group are kept, so the set-ID bits are too.
            {"set-ID.pgm", wrong, right, "flipped\t%", 06755, true},
            {"two names.pgm", wrong, "", "failed\t%", 0644, false, true},
            // Each image judged on its own, the unsure ones left as they are.
            {"wrong then noise.pgm", wrong + noisy, right + noisy, "flipped\t%\timages: flip unsure"},
            {"right then noise.pgm", right + noisy, "", "unsure\t%\timages: keep unsure"},
            {"eight-bit then wrong.pgm", gray8 + wrong, gray8 + right, "flipped\t%\timages: keep flip"},
            // The bytes around flipped images, kept exactly.
            {"right then wrong.pgm", right + wrong, right + right, "flipped\t%\timages: keep flip"},
            {"newline after.pgm", wrong + "\n", right + "\n", "flipped\t%"},
            {"blank lines between.pgm", wrong + "\n\n" + wrong, right + "\n\n" + right,
             "flipped\t%\timages: flip flip"},
            // A comment after a plain raster is that image's: the walk goes on
            // past it to the next.
            {"plain then comment then raw.pgm", right_plain + "# then a raw one\n" + wrong,
             right_plain + "# then a raw one\n" + right, "flipped\t%\timages: keep flip"},
            {"failing\nline break.pgm", "not an image at all\n", "", "failed\t%", 0644, true},
            {"not an image name.txt", wrong, "", ""},
        };
        // A plain header is kept as written up to the first sample, however
        // it ends; a P1 image whose last digit touches the next magic number
        // is an image all the same.
        const std::string standard_header = "P2\n40 30\n65535\n";
        const std::string wrong_text = wrong_plain.substr(standard_header.size());
        const std::string right_text = sampflip_output.out.substr(standard_header.size());
        const std::string glued_p1 = "P1\n3 1\n010";
        int ending = 0;
        for (const std::string header : {"P2 40 30 65535 ", "P2\r40\r30\r65535\r", "P2\n40 30\n65535# made by hand\n",
                                         "P2\n40 30\n65535\n# one\n# two\r\n", "P2\n40 30\n65535\n\n\n\n",
                                         "P2\n40 30\n65535\t\r\n  #\r  ", "P2#a\n40#b\n30#c\n65535#d\r"}) {
            const std::string name = "plain header " + std::to_string(++ending) + ".pgm";
            cases_.push_back({name, header + wrong_text, header + right_text, "flipped\t%"});
            cases_.push_back({"after P1 " + name, glued_p1 + header + wrong_text, glued_p1 + header + right_text,
                              "flipped\t%\timages: keep flip"});
        }
        if (on_windows()) std::erase_if(cases_, [](const file_case &c) { return c.posix_only; });
        for (const file_case &c : cases_) {
            write_file(at(c.name), c.before);
            ASSERT_EQ(chmod(at(c.name).c_str(), c.mode), 0);
            if (c.second_name) {
                ASSERT_EQ(link(at(c.name).c_str(), at(c.name + " too").c_str()), 0);
            }
        }
        if (on_windows()) return;
        write_file(outside_.at("target.pgm"), wrong);
        ASSERT_EQ(symlink(outside_.at("target.pgm").c_str(), at("link.pgm").c_str()), 0);
        ASSERT_EQ(symlink(outside_.at("").c_str(), at("link to a folder").c_str()), 0);
        ASSERT_EQ(mkfifo(at("fifo.pgm").c_str(), 0644), 0);
    }

    [[nodiscard]] std::string at(const std::string &name) const { return folder_.at("photos/" + name); }
    // As the report escapes it.
    [[nodiscard]] std::string shown(const std::string &name) const { return replaced(at(name), "\n", "\\n"); }

    // The report's lines for the cases, the links and the FIFO, sorted. On a
    // second run every image flipped on the first is kept.
    [[nodiscard]] std::vector<std::string> expected_lines(bool second_run) const {
        std::vector<std::string> lines;
        for (const file_case &c : cases_) {
            if (c.line.empty()) continue;
            std::string line = c.line;
            // A file that holds an unsure image stays unsure once the others are right.
            if (second_run && line.starts_with("flipped"))
                line.replace(0, 7, line.find("unsure") == std::string::npos ? "kept" : "unsure");
            if (second_run) line = replaced(line, "flip", "keep");
            lines.push_back(replaced(line, "%", shown(c.name)));
        }
        if (!on_windows()) {
            lines.push_back("skipped\t" + at("link.pgm") + "\ta symbolic link, not followed");
            lines.push_back("skipped\t" + at("link to a folder") + "\ta symbolic link, not followed");
            lines.push_back("skipped\t" + at("fifo.pgm") + "\ta FIFO, not opened");
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    scratch folder_;
    scratch outside_;
    std::vector<file_case> cases_;
};

TEST_F(folder_fix, fixes_what_needs_it_keeps_every_other_byte_and_changes_nothing_on_a_second_run) {
    std::map<std::string, ino_t> inodes;
    for (const file_case &c : cases_) inodes[c.name] = status_of(at(c.name)).st_ino;

    const auto first = fix({"-r", folder_.at("photos")});
    EXPECT_EQ(first.exit_status, 1);
    EXPECT_THAT(sorted_report(first), testing::ElementsAreArray(expected_lines(false)));
    // One line on standard error for each failed file, naming it.
    std::size_t failures = 0;
    for (const file_case &c : cases_) {
        if (!c.line.starts_with("failed")) continue;
        ++failures;
        EXPECT_THAT(first.err, testing::HasSubstr("sampflip-fix: " + shown(c.name) + ": ")) << c.name;
    }
    EXPECT_THAT(first.err, testing::HasSubstr(at("notes.pgm") + ": unknown magic number"));
    const std::string second_image_at = std::to_string(pam(rgb, "RGB", wrong_field).size());
    EXPECT_THAT(first.err, testing::HasSubstr(at("second image cut.pam") + ": image 2, from byte offset " +
                                              second_image_at + ": input ends in row 1 of 30"));
    // And two more, at the end, on the files left unsure, and why two of
    // them are; then the count of each word of the report.
    EXPECT_THAT(first.err, testing::HasSubstr("sampflip-fix: 2 files left unsure hold an image whose every sample has "
                                              "its low byte 0, or every one its high byte 0: it reads as 8-bit data "
                                              "either way"));
    EXPECT_THAT(first.err, testing::EndsWith("sampflip-fix: 5 files left as they are, unsure: sampflip-guess < FILE "
                                             "gives the figures; where the image looks wrong, sampflip-fix --flip "
                                             "FILE flips it, keeping all else as a fix does\n" +
                                             count_for(expected_lines(false))));
    EXPECT_EQ(sorted_lines(first.err).size(), failures + 3) << first.err;

    for (const file_case &c : cases_) {
        const std::string expected = c.after.empty() ? c.before : c.after;
        EXPECT_TRUE(cli::read_file(at(c.name)) == expected) << c.name << " holds other bytes";
        const struct stat status = status_of(at(c.name));
        EXPECT_EQ(status.st_mode & 07777, c.mode) << c.name;
        if (c.after.empty()) {
            EXPECT_EQ(status.st_ino, inodes[c.name]) << c.name << " was rewritten, though nothing changed";
        }
    }
    if (!on_windows()) {
        EXPECT_TRUE(S_ISLNK(status_of(at("link.pgm")).st_mode));
        EXPECT_TRUE(S_ISFIFO(status_of(at("fifo.pgm")).st_mode));
        EXPECT_TRUE(cli::read_file(outside_.at("target.pgm")) == pgm(gray, wrong_field)) << "a link was followed";
    }
    // No copy is left behind.
    for (const auto &entry : fs::recursive_directory_iterator(folder_.at("photos")))
        EXPECT_THAT(entry.path().string(), testing::Not(testing::HasSubstr(".sampflip-fix-")));

    std::map<std::string, std::pair<ino_t, std::string>> after_first;
    for (const file_case &c : cases_) after_first[c.name] = {status_of(at(c.name)).st_ino, cli::read_file(at(c.name))};
    const auto second = fix({"--recursive", folder_.at("photos")});
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_THAT(sorted_report(second), testing::ElementsAreArray(expected_lines(true)));
    for (const file_case &c : cases_) {
        EXPECT_EQ(status_of(at(c.name)).st_ino, after_first[c.name].first) << c.name;
        EXPECT_TRUE(cli::read_file(at(c.name)) == after_first[c.name].second) << c.name;
    }
}

TEST_F(folder_fix, a_dry_run_judges_every_file_and_changes_nothing) {
    std::map<std::string, std::pair<struct stat, std::string>> before;
    for (const file_case &c : cases_) before[c.name] = {status_of(at(c.name)), c.before};
    const auto entries_before = std::distance(fs::recursive_directory_iterator(folder_.at("photos")), {});

    const auto result = fix({"-rn", folder_.at("photos")});
    EXPECT_EQ(result.exit_status, 1);
    // A failure that the run would meet before writing is foretold in its words.
    EXPECT_THAT(result.err, testing::HasSubstr(at("two names.pgm") + ": has 2 names (hard links)"));
    std::vector<std::string> expected;
    for (std::string line : expected_lines(false)) {
        if (line.starts_with("flipped")) line.replace(0, 7, "flip");
        if (line.starts_with("kept")) line.replace(0, 4, "keep");
        expected.push_back(line);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_THAT(sorted_report(result), testing::ElementsAreArray(expected));
    EXPECT_THAT(result.err, testing::EndsWith(count_for(expected)));
    for (const file_case &c : cases_) {
        const struct stat status = status_of(at(c.name));
        EXPECT_EQ(status.st_ino, before[c.name].first.st_ino) << c.name;
        EXPECT_EQ(status.st_mtim.tv_nsec, before[c.name].first.st_mtim.tv_nsec) << c.name;
        EXPECT_TRUE(cli::read_file(at(c.name)) == c.before) << c.name;
    }
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(folder_.at("photos")), {}), entries_before);
}

// The advice on the files left unsure comes once, at the end, counting one
// as it counts several; a run that leaves none unsure gives none.
TEST(unsure_files, are_counted_in_one_line_of_advice_at_the_end) {
    const std::string advice =
        ", unsure: sampflip-guess < FILE gives the figures; where the image looks wrong, sampflip-fix --flip FILE "
        "flips it, keeping all else as a fix does\n";
    for (const auto &[unsure, said] :
         {std::pair<int, std::string>{0, count_of("1 flipped")},
          {1, "sampflip-fix: 1 file left as it is" + advice + count_of("1 flipped, 1 unsure")},
          {2, "sampflip-fix: 2 files left as they are" + advice + count_of("1 flipped, 2 unsure")}}) {
        scratch folder;
        write_file(folder.at("d/wrong.pgm"), pgm(gray, wrong_field));
        for (int i = 0; i < unsure; ++i)
            write_file(folder.at("d/noise " + std::to_string(i) + ".pgm"), pgm(gray, noise));
        const auto result = fix({"-r", folder.at("d")});
        EXPECT_EQ(result.exit_status, 0) << unsure;
        EXPECT_EQ(result.err, said) << unsure;
        EXPECT_EQ(sorted_lines(result.out).size(), static_cast<std::size_t>(unsure + 1)) << result.out;
    }
}

// The advice on unsure files does what it says: --flip flips every image of
// two-byte samples whatever its verdict, and keeps the rest as a fix does:
// the header's comments, an 8-bit image after it, the mode, the owner and
// group; with -b, the file as it was. A second --flip gives the bytes back.
// A file without such an image is kept, and not written.
TEST(unsure_files, the_advice_flips_one_with_all_it_carries_and_a_second_flip_gives_it_back) {
    scratch folder;
    const auto swapped = [](const field &f) {
        return [f](std::uint32_t x, std::uint32_t y, std::uint32_t p) {
            const std::uint32_t v = f(x, y, p);
            return ((v & 0xFF) << 8) | (v >> 8);
        };
    };
    const std::string gray8 = pgm({40, 30, 1, 255}, [](auto x, auto y, auto) { return (x * 5 + y * 3) % 256; });
    const std::string unsure = commented_ppm(noise) + gray8 + pam(rgb, "RGB", right_field);
    const std::string flipped = commented_ppm(swapped(noise)) + gray8 + pam(rgb, "RGB", wrong_field);
    const std::string file = folder.at("d/unsure.ppm");
    const std::string eight_bit = folder.at("d/eight-bit.pgm");
    write_file(file, unsure);
    write_file(eight_bit, gray8);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const bool root = geteuid() == 0 && !on_windows();
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
    }
    const ino_t eight_bit_inode = status_of(eight_bit).st_ino;
    const auto plain = fix({file});
    EXPECT_EQ(plain.out, "unsure\t" + file + "\timages: unsure keep keep\n");
    const auto dry = fix({"--flip", "-n", file});
    EXPECT_EQ(dry.out, "flip\t" + file + "\timages: flip keep flip\n");
    EXPECT_TRUE(cli::read_file(file) == unsure);
    std::vector<std::string> first{"--flip", file, eight_bit};
    if (!on_windows()) first.insert(first.begin(), "-b");
    const auto once = fix(first);
    EXPECT_EQ(once.exit_status, 0) << once.err;
    EXPECT_EQ(once.out, "flipped\t" + file + "\timages: flip keep flip\nkept\t" + eight_bit + "\n");
    EXPECT_EQ(once.err, count_of("1 flipped, 1 kept"));
    EXPECT_TRUE(cli::read_file(file) == flipped);
    if (!on_windows()) {
        EXPECT_TRUE(cli::read_file(file + "~") == unsure);
        EXPECT_EQ(status_of(file).st_mode & 07777, 0640U);
    }
    if (root) {
        EXPECT_EQ(status_of(file).st_uid, 1234U);
        EXPECT_EQ(status_of(file).st_gid, 5678U);
    }
    EXPECT_EQ(status_of(eight_bit).st_ino, eight_bit_inode);
    const auto twice = fix({"--flip", file});
    EXPECT_EQ(twice.out, "flipped\t" + file + "\timages: flip keep flip\n") << twice.err;
    EXPECT_TRUE(cli::read_file(file) == unsure);
}

// -k: a fixed file keeps its modification and access times, to the
// nanosecond where the system keeps them (Windows keeps 100 ns steps, and
// under wine not the access time); a kept file is not written, so nothing
// of it moves.
TEST(keepdate, a_fixed_file_keeps_its_times_and_a_kept_one_is_not_touched) {
    scratch folder;
    const std::string wrong = folder.at("d/wrong.pgm");
    const std::string right = folder.at("d/right.pgm");
    write_file(wrong, pgm(gray, wrong_field));
    write_file(right, pgm(gray, right_field));
    const timespec times[2] = {{.tv_sec = 981173106, .tv_nsec = 123456700},
                               {.tv_sec = 949575245, .tv_nsec = 987654300}};
    for (const std::string &path : {wrong, right}) {
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const struct stat right_before = status_of(right);
    const ino_t wrong_inode = status_of(wrong).st_ino;
    const auto result = fix({"-k", "-r", folder.at("d")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "kept\t" + right + "\nflipped\t" + wrong + "\n");
    // Looked at before it is read, which moves the access time.
    const struct stat fixed = status_of(wrong);
    EXPECT_TRUE(cli::read_file(wrong) == pgm(gray, right_field));
    EXPECT_NE(fixed.st_ino, wrong_inode);
    EXPECT_EQ(fixed.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(fixed.st_mtim.tv_nsec, times[1].tv_nsec);
    // Wine gives the handle's access time the time of the fix.
    if (!on_windows()) {
        EXPECT_EQ(fixed.st_atim.tv_sec, times[0].tv_sec);
        EXPECT_EQ(fixed.st_atim.tv_nsec, times[0].tv_nsec);
    }
    const struct stat kept = status_of(right);
    EXPECT_EQ(kept.st_ino, right_before.st_ino);
    EXPECT_EQ(kept.st_mtim.tv_nsec, right_before.st_mtim.tv_nsec);
    EXPECT_EQ(kept.st_ctim.tv_sec, right_before.st_ctim.tv_sec);
    EXPECT_EQ(kept.st_ctim.tv_nsec, right_before.st_ctim.tv_nsec);
    // Without -k, the fixed file takes the time of its fix.
    write_file(wrong, pgm(gray, wrong_field));
    ASSERT_EQ(utimensat(AT_FDCWD, wrong.c_str(), times, 0), 0);
    ASSERT_EQ(fix({wrong}).exit_status, 0);
    EXPECT_NE(status_of(wrong).st_mtim.tv_sec, times[1].tv_sec);
}

// -k cannot give a copy a time that nanoseconds in 64 bits do not hold: the
// file is left as it stands rather than given another date.
TEST(keepdate, leaves_a_file_whose_times_lie_out_of_reach) {
    if (on_windows()) GTEST_SKIP() << "Windows keeps times in its own steps";
    scratch folder;
    const std::string wrong = folder.at("far.pgm");
    write_file(wrong, pgm(gray, wrong_field));
    const timespec times[2] = {{.tv_sec = 9999999999, .tv_nsec = 0}, {.tv_sec = 9999999999, .tv_nsec = 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, wrong.c_str(), times, 0), 0);
    const auto result = fix({"-k", wrong});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, testing::HasSubstr("its times lie before 1677 or after 2262"));
    EXPECT_TRUE(cli::read_file(wrong) == pgm(gray, wrong_field));
    EXPECT_EQ(status_of(wrong).st_mtim.tv_sec, times[1].tv_sec);
}

// --flip flips a file once a run, under whichever of its names the run meets
// it first: named twice, or by a link and its target, it is not flipped back.
TEST(flip, flips_a_file_met_twice_once) {
    scratch folder;
    const std::string file = folder.at("d/a.pgm");
    write_file(file, pgm(gray, right_field));
    for (const bool dry_run : {true, false}) {
        std::vector<std::string> args{file, folder.at("d/../d/a.pgm"), "-r", folder.at("d")};
        args.insert(args.begin(), "--flip");
        if (dry_run) args.insert(args.begin(), "-n");
        const auto result = fix(args);
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::string skipped = "\tflipped already in this run, which a second --flip would undo\n";
        EXPECT_EQ(result.out, std::string(dry_run ? "flip\t" : "flipped\t") + file + "\nskipped\t" +
                                  folder.at("d/../d/a.pgm") + skipped + "skipped\t" + file + skipped)
            << dry_run;
    }
    EXPECT_TRUE(cli::read_file(file) == pgm(gray, wrong_field));
}

// A file of each kind that a run with -b meets: one to flip, whose backup
// is the file as it was (its bytes, mode and inode); one to keep, which gets
// none; one whose backup name is taken, which fails as it stands; and the
// backups of a run before, which -r never takes for images.
TEST(backups, keep_each_file_replaced_as_it_was_and_are_never_written_over_nor_fixed) {
    if (on_windows()) GTEST_SKIP() << "-b is refused on Windows";
    scratch folder;
    const std::string wrong = pgm(gray, wrong_field);
    const std::string right = pgm(gray, right_field);
    struct backup_case {
        std::string name;
        std::string before;
        std::string after;   // of the file; its backup, when made, holds `before`
        std::string backup;  // what its backup name holds beforehand, when anything
        std::vector<std::string> args;
        std::string line;
        std::string why = {};  // of a failure, after the name
    };
    const std::string longest(251, 'n');
    const std::string taken = " is taken, and a backup is never written over; it is left as it stands";
    const std::string too_long = "cannot keep its backup " + longest + ".pgm~: File name too long";
    const std::vector<backup_case> cases = {
        {"d/wrong.pgm", wrong, right, "", {"-b"}, "flipped"},
        {"d/right.pgm", right, right, "", {"-b"}, "kept"},
        {"t/taken.pgm", wrong, wrong, "someone's notes", {"-b"}, "failed", "its backup name taken.pgm~" + taken},
        // Named whole, a backslash and all.
        {"t/back\\slash.pgm", wrong, wrong, "notes", {"-b"}, "failed", "its backup name back\\\\slash.pgm~" + taken},
        // A name of 255 bytes, the most a file system allows, leaves none for
        // the suffix: nothing takes its backup name, which cannot be made.
        {"l/" + longest + ".pgm", wrong, wrong, "", {"-b"}, "failed", too_long},
        {"e/orig.PGM", wrong, right, "", {"--suffix=.orig"}, "flipped"},
        {"f/other.pgm", wrong, right, "", {"-S", "-old", "--backup"}, "flipped"},
        {"g/abbreviated.pgm", wrong, right, "", {"--back=.b"}, "flipped"},
    };
    // As the report shows it.
    const auto shown = [&](const std::string &name) { return replaced(folder.at(name), "\\", "\\\\"); };
    std::map<std::string, ino_t> inodes;
    for (const backup_case &c : cases) {
        write_file(folder.at(c.name), c.before);
        ASSERT_EQ(chmod(folder.at(c.name).c_str(), 0640), 0);
        inodes[c.name] = status_of(folder.at(c.name)).st_ino;
    }
    for (const backup_case &c : cases)
        if (!c.backup.empty()) write_file(folder.at(c.name + "~"), c.backup);
    const std::map<std::string, std::string> suffixes = {{"d", "~"},     {"t", "~"},    {"l", "~"},
                                                         {"e", ".orig"}, {"f", "-old"}, {"g", ".b"}};
    // One dry run and one run for each folder, whose files share the options.
    std::map<std::string, std::pair<cli::run_result, cli::run_result>> runs;
    for (const backup_case &c : cases) {
        const std::string in = c.name.substr(0, 1);
        if (runs.contains(in)) continue;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-r", folder.at(in)});
        args.insert(args.begin(), "-n");
        runs[in].first = fix(args);
        args.erase(args.begin());
        runs[in].second = fix(args);
    }
    for (const backup_case &c : cases) {
        const auto &[dry, result] = runs.at(c.name.substr(0, 1));
        const std::string backup = folder.at(c.name + suffixes.at(c.name.substr(0, 1)));
        const std::string reason = c.line == "failed" ? "\t" + escaped(c.why) : "";
        EXPECT_THAT(result.out, testing::HasSubstr(c.line + "\t" + shown(c.name) + reason + "\n")) << c.name;
        EXPECT_TRUE(cli::read_file(folder.at(c.name)) == c.after) << c.name;
        if (c.line == "failed") {
            // Foretold by a dry run, in the same words.
            const std::string why = shown(c.name) + ": " + c.why + "\n";
            EXPECT_THAT(result.err, testing::HasSubstr(why));
            EXPECT_THAT(dry.err, testing::HasSubstr(why));
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(cli::read_file(backup), c.backup);
            EXPECT_EQ(status_of(folder.at(c.name)).st_ino, inodes[c.name]);
        } else if (c.line == "kept") {
            EXPECT_FALSE(fs::exists(backup)) << c.name;
        } else {
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_TRUE(cli::read_file(backup) == c.before) << c.name;
            EXPECT_EQ(status_of(backup).st_ino, inodes[c.name]) << c.name << ": the backup is not the file as it was";
            EXPECT_EQ(status_of(backup).st_mode & 07777, 0640u) << c.name;
            EXPECT_EQ(status_of(folder.at(c.name)).st_mode & 07777, 0640u) << c.name;
        }
    }
    // A second run takes no backup for an image: it reports the files alone,
    // keeps them, and leaves every backup as it is.
    const auto again = fix(
        {"-b", "-r", folder.at("d"), folder.at("t"), folder.at("l"), folder.at("e"), folder.at("f"), folder.at("g")});
    std::vector<std::string> expected;
    for (const backup_case &c : cases) expected.push_back((c.line == "failed" ? "failed\t" : "kept\t") + shown(c.name));
    std::sort(expected.begin(), expected.end());
    EXPECT_THAT(sorted_report(again), testing::ElementsAreArray(expected));
    EXPECT_TRUE(cli::read_file(folder.at("d/wrong.pgm~")) == wrong);
    for (const auto &entry : fs::recursive_directory_iterator(folder.at("")))
        EXPECT_THAT(entry.path().string(), testing::Not(testing::HasSubstr(".sampflip-fix-")));
}

// The README's line that undoes a run with -b, as a user copies it: every
// file of the folder and its folders is again byte for byte as it was, and
// no backup is left. An editor's backup beside them is no image's, and a
// folder whose name ends in ~ is none at all: both stay as they are.
TEST(backups, the_readmes_undo_line_puts_every_file_back) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "-b is refused on Windows, and the line is a POSIX shell's";
    const std::string program = "sampflip-fix ";
    std::string undo;
    std::istringstream readme(cli::read_file(README_PATH));
    for (std::string line; std::getline(readme, line) && undo.empty();)
        if (line.starts_with(program + "--undo ")) undo = line.substr(program.size());
    ASSERT_FALSE(undo.empty()) << "the README has no line that undoes a fix";
    scratch folder;
    const std::map<std::string, std::string> files = {
        {"photos/wrong.pgm", pgm(gray, wrong_field)},
        {"photos/right.pgm", pgm(gray, right_field)},
        {"photos/widened.pgm", pgm(gray, [](auto x, auto y, auto) { return ((3 * x + 5 * y) % 256) * 256; })},
        {"photos/sub/deeper/wrong then right.pam", pam(rgb, "RGB", wrong_field) + pam(rgb, "RGB", right_field)},
        {"photos/sub/-dash ~tilde.ppm", commented_ppm(wrong_field)},
        {"photos/old~/wrong.PGM", pgm(gray, wrong_field)},
        {"photos/notes.txt", "as saved last"},
        {"photos/notes.txt~", "as saved before"},
    };
    for (const auto &[name, bytes] : files) write_file(folder.at(name), bytes);
    const auto fixed = fix({"-b", "-r", folder.at("photos")});
    ASSERT_EQ(fixed.exit_status, 0) << fixed.err;
    ASSERT_FALSE(cli::read_file(folder.at("photos/wrong.pgm")) == files.at("photos/wrong.pgm"));
    cli::run_options options;
    options.command = {"/bin/sh", "-c", "cd \"$0\" && \"$1\" " + undo, folder.at(""), fix_command().front()};
    const auto undone = cli::run("", options);
    EXPECT_EQ(undone.exit_status, 0) << undone.err;
    for (const auto &[name, bytes] : files) EXPECT_TRUE(cli::read_file(folder.at(name)) == bytes) << name;
    std::size_t entries = 0;
    for (const auto &entry : fs::recursive_directory_iterator(folder.at("photos")))
        entries += entry.is_regular_file() ? 1U : 0U;
    EXPECT_EQ(entries, files.size()) << "a backup was left";
}

// --undo puts a backup back only where its bytes prove it the file before a
// fix: one that -b kept comes back itself (inode, time, bytes), of a file of
// two images one flipped, or of a plain one, whose raster the fix wrote
// anew. An editor's older copy, the same file, a file with one image of two
// swapped in part, one that sampflip cut to its first image, a pair the
// other way round (the backup the fixed file, as an undo stopped before its
// removal leaves it) and a backup of another mode are left, failed; a file
// without a backup, or whose backup's name would be too long, is skipped
// under -r. A dry run foretells.
TEST(undo, puts_back_only_the_backups_that_a_fix_made) {
    if (on_windows()) GTEST_SKIP() << "--undo is refused on Windows, as -b is";
    scratch folder;
    const std::string right_rgb = pam(rgb, "RGB", right_field);
    const std::string two = pam(rgb, "RGB", wrong_field) + right_rgb;
    // The second image with its first row swapped alone.
    std::string swapped_in_part = right_rgb;
    for (std::size_t at = right_rgb.size() - raw_raster(rgb, right_field).size(), row = at + 2 * rgb.cols * 3; at < row;
         at += 2)
        std::swap(swapped_in_part[at], swapped_in_part[at + 1]);
    struct undo_case {
        std::string name;
        std::string before;       // the file's bytes: before a fix with -b, when `backup` is empty
        std::string backup = {};  // else what its backup holds
        std::string line;         // of the run, % for the name
        std::string why = {};
        mode_t backup_mode = 0;  // else as written
    };
    const std::string not_before = "is not this file before a fix: ";
    const std::string longest_name = std::string(251, 'n') + ".pgm";
    const std::vector<undo_case> cases = {
        {.name = "fixed.pgm", .before = pgm(gray, wrong_field), .line = "restored\t%"},
        {.name = "two, one flipped.pam", .before = two, .line = "restored\t%"},
        {.name = "plain.pgm", .before = plain("P2", gray, wrong_field) + "# after\n", .line = "restored\t%"},
        {.name = "editor's copy.pgm",
         .before = pgm(gray, right_field),
         .backup = pgm(gray, noise),
         .line = "failed\t%",
         .why = not_before + "its image differs"},
        {.name = "same.pgm",
         .before = pgm(gray, right_field),
         .backup = pgm(gray, right_field),
         .line = "failed\t%",
         .why = not_before + "the two hold the same images, none of them flipped"},
        {.name = "one image in part.pam",
         .before = right_rgb + right_rgb,
         .backup = pam(rgb, "RGB", wrong_field) + swapped_in_part,
         .line = "failed\t%",
         .why = not_before + "image 2 differs"},
        {.name = "cut to one.pam",
         .before = right_rgb,
         .backup = two,
         .line = "failed\t%",
         .why = not_before + "it holds 2 images, the file 1 image"},
        // The pair of an undo stopped before the removal, or cp -b after a fix.
        {.name = "the other way round.pgm",
         .before = pgm(gray, wrong_field),
         .backup = pgm(gray, right_field),
         .line = "failed\t%",
         .why = not_before + "the backup's image would not be flipped by a fix"},
        {.name = "planted.pgm",
         .before = pgm(gray, right_field),
         .backup = pgm(gray, wrong_field),
         .line = "failed\t%",
         .why = "has another owner, group or mode than the file, as no fix's backup has",
         .backup_mode = 0666},
        {.name = "no backup.pgm", .before = pgm(gray, right_field), .line = "skipped\t%\thas no backup no backup.pgm~"},
        // Its backup's name would be longer than a name may be.
        {.name = longest_name,
         .before = pgm(gray, right_field),
         .line = "skipped\t%\thas no backup " + longest_name + "~"},
    };
    constexpr std::int64_t long_ago = 1000000000;  // 2001
    std::map<std::string, ino_t> inodes;
    std::vector<std::string> to_fix = {"-b"};
    for (const undo_case &c : cases) {
        write_file(folder.at(c.name), c.before);
        if (!c.backup.empty()) write_file(folder.at(c.name + "~"), c.backup);
        if (c.backup_mode != 0) {
            ASSERT_EQ(chmod(folder.at(c.name + "~").c_str(), c.backup_mode), 0);
        }
        const struct timespec times[2] = {{.tv_sec = long_ago, .tv_nsec = 0}, {.tv_sec = long_ago, .tv_nsec = 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, folder.at(c.name).c_str(), times, 0), 0);
        inodes[c.name] = status_of(folder.at(c.name)).st_ino;
        if (c.line.starts_with("restored")) to_fix.push_back(folder.at(c.name));
    }
    const auto fixed = fix(to_fix);
    ASSERT_EQ(fixed.exit_status, 0) << fixed.err;
    const auto dry = fix({"--undo", "-n", "-r", folder.at("")});
    const auto undone = fix({"--undo", "-r", folder.at("")});
    EXPECT_EQ(undone.exit_status, 1);
    EXPECT_THAT(undone.err, testing::EndsWith("sampflip-fix: 3 restored, 2 skipped, 6 failed\n"));
    EXPECT_THAT(dry.err, testing::EndsWith("sampflip-fix: 3 restore, 2 skipped, 6 failed\n"));
    for (const undo_case &c : cases) {
        const std::string path = folder.at(c.name);
        // A failed line goes on with its reason.
        const std::string line = replaced(c.line, "%", path) + (c.line.starts_with("failed") ? "\t" : "\n");
        EXPECT_THAT(undone.out, testing::HasSubstr(line)) << undone.out;
        EXPECT_THAT(dry.out, testing::HasSubstr(c.line.starts_with("restored") ? "restore" + line.substr(8) : line));
        if (c.line.starts_with("restored")) {
            EXPECT_TRUE(cli::read_file(path) == c.before) << c.name;
            EXPECT_EQ(status_of(path).st_ino, inodes[c.name]) << c.name << ": not the file itself";
            EXPECT_EQ(status_of(path).st_mtim.tv_sec, long_ago) << c.name;
            EXPECT_FALSE(fs::exists(path + "~")) << c.name;
        } else {
            EXPECT_TRUE(cli::read_file(path) == c.before) << c.name;
            EXPECT_EQ(status_of(path).st_ino, inodes[c.name]) << c.name;
            if (!c.backup.empty()) {
                EXPECT_TRUE(cli::read_file(path + "~") == c.backup) << c.name;
            }
        }
        if (!c.why.empty()) {
            const std::string said = path + ": its backup " + c.name + "~ " + c.why + "; both are left as they stand\n";
            EXPECT_THAT(undone.err, testing::HasSubstr(said));
            EXPECT_THAT(dry.err, testing::HasSubstr(said));
        }
    }
}

TEST(named_files, a_link_on_the_command_line_has_its_target_fixed_and_stays_a_link) {
    if (on_windows()) GTEST_SKIP() << "wine shows a symbolic link as the file it leads to";
    scratch folder;
    write_file(folder.at("real/photo.pgm"), pgm(gray, wrong_field));
    ASSERT_EQ(symlink(folder.at("real/photo.pgm").c_str(), folder.at("link.pgm").c_str()), 0);
    const auto result = fix({folder.at("link.pgm")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "flipped\t" + folder.at("link.pgm") + "\n");
    EXPECT_TRUE(S_ISLNK(status_of(folder.at("link.pgm")).st_mode));
    EXPECT_TRUE(cli::read_file(folder.at("real/photo.pgm")) == pgm(gray, right_field));
}

// A file of several names fails once in a run, on one line that names the
// others the run met, with one short sentence on standard error: named
// alone, its names that the run did not meet are counted; met under three
// names, it gets one line at its last, read and judged once.
TEST(named_files, one_with_several_hard_links_is_left_whole_under_every_name_and_reported_once) {
    scratch folder;
    write_file(folder.at("d/a.pgm"), pgm(gray, wrong_field));
    write_file(folder.at("d/z.pgm"), pgm(gray, wrong_field));
    write_file(folder.at("d/sub/other.txt"), "");
    ASSERT_EQ(link(folder.at("d/a.pgm").c_str(), folder.at("d/b.pgm").c_str()), 0);
    ASSERT_EQ(link(folder.at("d/a.pgm").c_str(), folder.at("d/sub/c.pgm").c_str()), 0);
    const std::string sentence = "has 3 names (hard links), which its new copy would part; it is left as it stands";
    const auto alone = fix({folder.at("d/a.pgm")});
    EXPECT_EQ(alone.exit_status, 1);
    EXPECT_EQ(alone.out, "failed\t" + folder.at("d/a.pgm") + "\t" + sentence + "\n");
    EXPECT_EQ(alone.err, "sampflip-fix: " + folder.at("d/a.pgm") + ": " + sentence + "\n" + count_of("1 failed"));
    for (const char *dry : {"-n", "-r"}) {
        const auto walked = fix({dry, "-r", folder.at("d")});
        EXPECT_EQ(walked.exit_status, 1);
        const std::string z = std::string(dry) == "-n" ? "flip\t" : "flipped\t";
        EXPECT_EQ(walked.out, "failed\t" + folder.at("d/a.pgm") + "\t" + sentence + "\talso: " + folder.at("d/b.pgm") +
                                  "\talso: " + folder.at("d/sub/c.pgm") + "\n" + z + folder.at("d/z.pgm") + "\n")
            << dry;
        EXPECT_EQ(walked.err, "sampflip-fix: " + folder.at("d/a.pgm") + ": " + sentence + "\n" +
                                  count_of(std::string("1 ") + (z == "flip\t" ? "flip" : "flipped") + ", 1 failed"));
    }
    EXPECT_EQ(status_of(folder.at("d/a.pgm")).st_ino, status_of(folder.at("d/b.pgm")).st_ino);
    EXPECT_TRUE(cli::read_file(folder.at("d/b.pgm")) == pgm(gray, wrong_field));
}

TEST(named_files, one_of_another_group_keeps_its_group) {
    if (on_windows()) GTEST_SKIP() << "Windows has no groups of this kind";
    // Root may give a file any group; anyone else, one of their own.
    gid_t group = getegid() + 1;
    if (geteuid() != 0) {
        std::vector<gid_t> groups(256);
        const int count = getgroups(static_cast<int>(groups.size()), groups.data());
        groups.resize(static_cast<std::size_t>(std::max(count, 0)));
        std::erase(groups, getegid());
        if (groups.empty()) GTEST_SKIP() << "not root, and in no group but the main one";
        group = groups.front();
    }
    scratch folder;
    write_file(folder.at("photo.pgm"), pgm(gray, wrong_field));
    ASSERT_EQ(chown(folder.at("photo.pgm").c_str(), static_cast<uid_t>(-1), group), 0);
    const auto result = fix({folder.at("photo.pgm")});
    EXPECT_EQ(result.out, "flipped\t" + folder.at("photo.pgm") + "\n") << result.err;
    EXPECT_EQ(status_of(folder.at("photo.pgm")).st_gid, group);
}

// Every extended attribute of `path` that the tests can see, the ACL among
// them.
std::map<std::string, std::string> attributes_of(const std::string &path) {
    std::map<std::string, std::string> attributes;
    std::string names(65536, '\0');
    const ssize_t size = llistxattr(path.c_str(), names.data(), names.size());
    if (size < 0) return attributes;
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        std::string value(65536, '\0');
        const ssize_t length = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
        attributes[name] = value;
    }
    return attributes;
}

struct attribute_case {
    const char *name;
    std::map<std::string, std::string> attributes;  // the file's
    mode_t mode;                                    // before and after: with an ACL, its group bits are the mask
    bool default_acl = false;                       // the folder's, which grants user 65534 what the file may not
};

// A named user with read and write, the owning group with read alone: the
// mode's group bits are the mask, rw-.
const std::string acl_with_named_user =
    acl_of({{owner_entry, 6}, {named_user, 6, 65534}, {group_entry, 4}, {mask_entry, 6}, {others_entry, 0}});

void PrintTo(const attribute_case &c, std::ostream *out) { *out << c.name; }

class kept_attributes : public testing::TestWithParam<attribute_case> {};

// A fixed file carries the ACL and the attributes it carried, and no other:
// none that its copy took from the folder's default ACL. Its mode is its
// mode, the group bits of an ACL's mask included.
TEST_P(kept_attributes, by_a_fixed_file_are_those_it_had) {
    if (on_windows()) GTEST_SKIP() << "Windows keeps no extended attributes of this kind";
    const attribute_case &c = GetParam();
    scratch folder;
    const std::string file = folder.at("d/a.pgm");
    write_file(file, pgm(gray, wrong_field));
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    for (const auto &[name, value] : c.attributes) {
        if (name.starts_with("trusted.") && geteuid() != 0) GTEST_SKIP() << "only root may set " << name;
        if (setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
            GTEST_SKIP() << "the file system of " << folder.at("") << " does not keep " << name << ": "
                         << std::strerror(errno);
    }
    if (c.default_acl) {
        const std::string inherited =
            acl_of({{owner_entry, 7}, {named_user, 7, 65534}, {group_entry, 5}, {mask_entry, 7}, {others_entry, 5}});
        if (setxattr(folder.at("d").c_str(), "system.posix_acl_default", inherited.data(), inherited.size(), 0) != 0)
            GTEST_SKIP() << "the file system of " << folder.at("") << " keeps no ACLs: " << std::strerror(errno);
    }
    const auto before = attributes_of(file);
    ASSERT_EQ(before.size(), c.attributes.size());

    const auto result = fix({file});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "flipped\t" + file + "\n");
    EXPECT_TRUE(cli::read_file(file) == pgm(gray, right_field));
    EXPECT_EQ(attributes_of(file), before);
    EXPECT_EQ(status_of(file).st_mode & 07777, c.mode);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.at("d")), {}), 1) << "a copy was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    files, kept_attributes,
    testing::Values(attribute_case{"acl_with_a_named_user", {{"system.posix_acl_access", acl_with_named_user}}, 0660},
                    attribute_case{"user_attribute", {{"user.instrument", "scope7"}}, 0640},
                    // Another ACL than the one the copy takes from its folder.
                    attribute_case{"acl_in_a_folder_with_a_default_acl",
                                   {{"system.posix_acl_access", acl_with_named_user}, {"user.instrument", "scope7"}},
                                   0660,
                                   true},
                    // The copy takes the folder's, which grants user 65534 read access
                    // once the mode's group bits are its mask.
                    attribute_case{"none_in_a_folder_with_a_default_acl", {}, 0640, true},
                    // More than the first read of their names and values holds.
                    attribute_case{"many_and_large",
                                   {{"user.long", std::string(3000, 'v')},
                                    {"user.a-name-long-enough-that-a-few-fill-the-first-read-of-the-list", "1"},
                                    {"user.another-name-long-enough-that-a-few-fill-the-first-read", "2"},
                                    {"user.a-third-name-long-enough-that-a-few-fill-the-first-read", "3"},
                                    {"user.a-fourth-name-long-enough-that-a-few-fill-the-first-read", "4"},
                                    {"user.binary", std::string("\0\x01\xFF", 3)}},
                                   0644},
                    // Hidden from an unprivileged process, kept by a privileged one.
                    attribute_case{"trusted_attribute", {{"trusted.sampflip-test", "kept"}}, 0600}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(folders, one_that_holds_files_of_other_names_is_fixed_at_status_0) {
    scratch folder;
    write_file(folder.at("d/photo.pgm"), pgm(gray, wrong_field));
    write_file(folder.at("d/notes.txt"), "not an image\n");
    const auto result = fix({"-r", folder.at("d")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "flipped\t" + folder.at("d/photo.pgm") + "\n");
}

// Names that Windows' ordinary paths trim, take for devices or cut short, and
// names that its code pages lack: each reaches the file it names, under wine
// too. Elsewhere they are ordinary names, and must stay so.
TEST(awkward_names, in_a_folder_are_each_fixed_and_reported_as_listed) {
    scratch folder;
    const std::string long_folder = std::string(120, 'l') + "/" + std::string(120, 'm');
    const std::vector<std::string> names = {"sub./a.pgm",
                                            "spc /b.pgm",
                                            "dup./x.pgm",
                                            "dup/x.pgm",
                                            "lpt1.pgm",
                                            "prn.pgm",
                                            "CON.pgm",
                                            "NUL.pgm",
                                            "aux.pgm",
                                            "COM1.pgm",
                                            "\xC4\x81.pgm",
                                            "a.pgm",
                                            long_folder + "/deep.pgm"};
    for (const std::string &name : names) write_file(folder.at("top/" + name), pgm(gray, wrong_field));
    const auto result = fix({"-r", folder.at("top")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> expected;
    for (const std::string &name : names) expected.push_back("flipped\t" + folder.at("top/" + name));
    std::sort(expected.begin(), expected.end());
    EXPECT_THAT(sorted_lines(result.out), testing::ElementsAreArray(expected));
    for (const std::string &name : names)
        EXPECT_TRUE(cli::read_file(folder.at("top/" + name)) == pgm(gray, right_field)) << name;
}

// A name that holds a backslash is an ordinary name on POSIX systems. On
// Windows, which lists it under wine, no path reaches it: joined to its
// folder, "x\y.pgm" leads to y.pgm in folder x, which must be fixed once, as
// itself. Each such name is failed, never dropped from the report.
TEST(awkward_names, a_name_that_holds_a_backslash_is_never_taken_for_a_path) {
    scratch folder;
    const std::string wrong = pgm(gray, wrong_field);
    const std::string right = pgm(gray, right_field);
    for (const char *name : {"x/y.pgm", "x\\y.pgm", "sub\\dir/in.pgm"}) write_file(folder.at("top/") + name, wrong);
    write_file(folder.at("top/notes\\x.txt"), "not an image\n");
    const auto result = fix({"-r", folder.at("top")});
    EXPECT_TRUE(cli::read_file(folder.at("top/x/y.pgm")) == right);
    if (!on_windows()) {
        // The report escapes a backslash there.
        const auto shown = [&](const std::string &name) { return replaced(folder.at("top/" + name), "\\", "\\\\"); };
        EXPECT_EQ(result.exit_status, 0) << result.err;
        EXPECT_EQ(result.out, "flipped\t" + shown("sub\\dir/in.pgm") + "\nflipped\t" + shown("x/y.pgm") +
                                  "\nflipped\t" + shown("x\\y.pgm") + "\n");
        return;
    }
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(checked_report(result), "failed\t" + folder.at("top/sub\\dir") + "\nflipped\t" +
                                          folder.at("top/x/y.pgm") + "\nfailed\t" + folder.at("top/x\\y.pgm") + "\n");
    const std::string why =
        ": its name holds a backslash, which Windows reads as a separator, so no path reaches "
        "it; it is left as it stands\n";
    EXPECT_EQ(result.err, "sampflip-fix: " + folder.at("top/sub\\dir") + why +
                              "sampflip-fix: " + folder.at("top/x\\y.pgm") + why + count_of("1 flipped, 2 failed"));
    EXPECT_TRUE(cli::read_file(folder.at("top/x\\y.pgm")) == wrong);
    EXPECT_TRUE(cli::read_file(folder.at("top/sub\\dir/in.pgm")) == wrong);
}

// A shell that starts the fix in `folder`, with `args`.
cli::run_result fix_in(const std::string &folder, const std::vector<std::string> &args) {
    cli::run_options options;
    options.command = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder};
    for (const std::string &word : fix_command()) options.command.push_back(word);
    options.args = args;
    return cli::run("", options);
}

TEST(awkward_names, a_name_on_the_command_line_reaches_that_file_and_no_look_alike) {
    scratch folder;
    write_file(folder.at("a.pgm"), pgm(gray, wrong_field));
    write_file(folder.at("\xC4\x81.pgm"), pgm(gray, wrong_field));  // ā
    const auto result = fix_in(folder.at(""), {"\xC4\x81.pgm"});
    EXPECT_EQ(result.out, "flipped\t\xC4\x81.pgm\n") << result.err;
    EXPECT_TRUE(cli::read_file(folder.at("\xC4\x81.pgm")) == pgm(gray, right_field));
    EXPECT_TRUE(cli::read_file(folder.at("a.pgm")) == pgm(gray, wrong_field));
}

// Windows' own forms of a path: a drive letter alone names that drive's
// current folder, and a \\?\ path is taken as written, joined with '\'.
TEST(awkward_names, windows_forms_of_a_folder_reach_the_folder_they_name) {
    const char *prefix = std::getenv("WINEPREFIX");
    if (!on_windows() || prefix == nullptr) GTEST_SKIP() << "Windows' forms of a path, under wine";
    scratch folder;
    write_file(folder.at("a.pgm"), pgm(gray, wrong_field));
    write_file(folder.at("sub/a.pgm"), pgm(gray, wrong_field));
    write_file(folder.at("sub/q2/b.pgm"), pgm(gray, wrong_field));
    // Drive Y: is the scratch folder, and the fix starts in Y:\sub.
    const std::string drive = std::string(prefix) + "/dosdevices/y:";
    fs::remove(drive);
    fs::create_directory_symlink(folder.at(""), drive);
    const auto by_drive = fix_in(folder.at("sub"), {"-r", "Y:"});
    fs::remove(drive);
    EXPECT_EQ(by_drive.out, "flipped\tY:a.pgm\nflipped\tY:q2\\b.pgm\n") << by_drive.err;
    EXPECT_TRUE(cli::read_file(folder.at("a.pgm")) == pgm(gray, wrong_field)) << "the drive's root was fixed";
    EXPECT_TRUE(cli::read_file(folder.at("sub/a.pgm")) == pgm(gray, right_field));

    const std::string long_form = "\\\\?\\Z:" + replaced(folder.at("sub/q2"), "/", "\\");
    const auto by_long_form = fix({"-rn", long_form});
    EXPECT_EQ(by_long_form.out, "keep\t" + long_form + "\\b.pgm\n") << by_long_form.err;
}

// Read-only stays read-only: the file is never made writable to be replaced.
// Where Windows cannot replace a read-only file as it stands (before 1809,
// and wine 8), the file fails and is left as it was.
TEST(named_files, a_read_only_one_stays_read_only_fixed_or_not) {
    scratch folder;
    write_file(folder.at("kept.pgm"), pgm(gray, wrong_field));
    ASSERT_EQ(chmod(folder.at("kept.pgm").c_str(), 0444), 0);
    const auto result = fix({folder.at("kept.pgm")});
    const std::string bytes = cli::read_file(folder.at("kept.pgm"));
    if (result.exit_status == 0) {
        EXPECT_EQ(result.out, "flipped\t" + folder.at("kept.pgm") + "\n");
        EXPECT_TRUE(bytes == pgm(gray, right_field));
    } else {
        EXPECT_TRUE(on_windows()) << result.err;
        EXPECT_THAT(result.err, testing::HasSubstr("is read-only"));
        EXPECT_TRUE(bytes == pgm(gray, wrong_field));
    }
    EXPECT_EQ(status_of(folder.at("kept.pgm")).st_mode & 0222, 0U);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.at("")), {}), 1) << "a copy was left behind";
}

struct command_line_case {
    const char *name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    int status;
    std::string message;     // after "sampflip-fix: "
    std::string count = {};  // what the run's last line counts, when it judged files
};

class command_lines : public testing::TestWithParam<command_line_case> {};

TEST_P(command_lines, are_refused_with_one_line) {
    if (on_windows() && (GetParam().message.find("backup") != std::string::npos))
        GTEST_SKIP() << "-b and --undo are refused on Windows before a suffix or a backup is looked at";
    scratch folder;
    write_file(folder.at("photo.pgm"), pgm(gray, wrong_field));
    std::vector<std::string> args;
    for (const std::string &arg : GetParam().args) args.push_back(replaced(arg, "@", folder.at("")));
    const auto result = fix(args);
    EXPECT_EQ(result.exit_status, GetParam().status);
    EXPECT_EQ(result.err, "sampflip-fix: " + replaced(GetParam().message, "@", folder.at("")) + "\n" +
                              (GetParam().count.empty() ? "" : count_of(GetParam().count)));
    EXPECT_TRUE(cli::read_file(folder.at("photo.pgm")) == pgm(gray, wrong_field));
}

INSTANTIATE_TEST_SUITE_P(
    wrong, command_lines,
    testing::Values(
        command_line_case{"nothing_named",
                          {},
                          2,
                          "no file or folder named (usage: sampflip-fix [OPTION]... PATH...; --help tells more)"},
        command_line_case{"unknown_option",
                          {"-x", "@photo.pgm"},
                          2,
                          "unknown option '-x' (usage: sampflip-fix [OPTION]... PATH...; --help tells more)"},
        command_line_case{"unknown_long_option",
                          {"--recursively", "@"},
                          2,
                          "unknown option '--recursively' (usage: sampflip-fix [OPTION]... PATH...; --help tells "
                          "more)"},
        // A backup named so that a later -r would flip it back, or outside
        // its file's folder, or as the file itself.
        command_line_case{"backup_suffix_of_an_image_name",
                          {"--suffix=.bak.pgm", "@photo.pgm"},
                          2,
                          "the backup suffix '.bak.pgm' can give a backup a name that ends in .pgm, which -r would "
                          "take for an image to fix and flip back; choose another, such as ~ or .orig (usage: "
                          "sampflip-fix [OPTION]... PATH...; --help tells more)"},
        command_line_case{"backup_suffix_ending_an_image_name",
                          {"-bS", "NM", "@photo.pgm"},
                          2,
                          "the backup suffix 'NM' can give a backup a name that ends in .pnm, which -r would take "
                          "for an image to fix and flip back; choose another, such as ~ or .orig (usage: "
                          "sampflip-fix [OPTION]... PATH...; --help tells more)"},
        command_line_case{"backup_suffix_with_a_slash",
                          {"--backup=/x", "@photo.pgm"},
                          2,
                          "the backup suffix '/x' holds a '/': a backup stays beside its file (usage: sampflip-fix "
                          "[OPTION]... PATH...; --help tells more)"},
        command_line_case{"empty_backup_suffix",
                          {"-S", "", "@photo.pgm"},
                          2,
                          "the backup suffix is empty: a backup would take its file's own name (usage: sampflip-fix "
                          "[OPTION]... PATH...; --help tells more)"},
        command_line_case{
            "flag_with_a_value",
            {"--flip=yes", "@photo.pgm"},
            2,
            "option '--flip' takes no value (usage: sampflip-fix [OPTION]... PATH...; --help tells more)"},
        command_line_case{"folder_without_r", {"@"}, 1, "@: is a folder; -r fixes the images in it", "1 failed"},
        // Named, a file without a backup is one that --undo cannot put back.
        command_line_case{
            "undo_without_a_backup", {"--undo", "@photo.pgm"}, 1, "@photo.pgm: has no backup photo.pgm~", "1 failed"},
        command_line_case{"missing_file", {"@missing.pgm"}, 1, "@missing.pgm: no such file or folder", "1 failed"},
        // Quoted where the message would hide where the name ends.
        command_line_case{"empty_name", {""}, 1, "'': no such file or folder", "1 failed"},
        command_line_case{
            "name_with_a_space_at_its_end", {"@photo.pgm "}, 1, "'@photo.pgm ': no such file or folder", "1 failed"},
        command_line_case{"missing_file_before_another",
                          {"-n", "@missing.pgm", "@photo.pgm"},
                          1,
                          "@missing.pgm: no such file or folder",
                          "1 flip, 1 failed"}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(named_files, a_name_after_double_dash_is_a_file_even_when_it_looks_like_an_option) {
    if (under_runner()) GTEST_SKIP() << "the runner sets the working folder";
    scratch folder;
    write_file(folder.at("-n"), pgm(gray, wrong_field));
    cli::run_options options;
    options.command = {"/bin/sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", folder.at(""), fix_command()[0]};
    options.args = {"--", "-n"};
    const auto result = cli::run("", options);
    EXPECT_EQ(result.out, "flipped\t-n\n") << result.err;
    EXPECT_TRUE(cli::read_file(folder.at("-n")) == pgm(gray, right_field));
}

TEST(named_files, long_options_may_be_abbreviated_as_getopt_long_takes_them) {
    scratch folder;
    write_file(folder.at("photos/photo.pgm"), pgm(gray, wrong_field));
    const auto dry = fix({"--dry", "--rec", folder.at("photos")});
    EXPECT_EQ(dry.exit_status, 0) << dry.err;
    EXPECT_EQ(dry.out, "flip\t" + folder.at("photos/photo.pgm") + "\n");
    EXPECT_TRUE(cli::read_file(folder.at("photos/photo.pgm")) == pgm(gray, wrong_field));
    // The library answers these before the fix's own options are read.
    const auto version = fix({"--vers", folder.at("photos")});
    EXPECT_EQ(version.out, "sampflip-fix " SAMPFLIP_VERSION "\n");
    EXPECT_EQ(version.exit_status, 0);
}

// Many small wrong files, so that two fixers overlap on most of them.
std::vector<std::string> wrong_files(const scratch &folder, int count) {
    std::vector<std::string> paths;
    const std::string wrong = pgm({32, 32, 1, 65535}, wrong_field);
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder.at("many/" + std::to_string(i) + ".pgm"));
        write_file(paths.back(), wrong);
    }
    return paths;
}

TEST(overlapping_fixers, flip_each_file_once) {
    scratch folder;
    const auto paths = wrong_files(folder, 300);
    cli::run_result other;
    cli::run_options options;
    options.while_running = [&] { other = fix({"-r", folder.at("many")}); };
    const auto one = fix({"-r", folder.at("many")}, options);
    EXPECT_EQ(one.exit_status, 0) << one.err;
    EXPECT_EQ(other.exit_status, 0) << other.err;
    const auto flipped = [](const std::string &out) {
        std::size_t lines = 0;
        for (std::size_t at = out.find("flipped\t"); at != std::string::npos; at = out.find("flipped\t", at + 1))
            ++lines;
        return lines;
    };
    EXPECT_EQ(flipped(one.out) + flipped(other.out), paths.size());
    const std::string right = pgm({32, 32, 1, 65535}, right_field);
    std::size_t right_files = 0;
    for (const std::string &path : paths) right_files += cli::read_file(path) == right ? 1U : 0U;
    EXPECT_EQ(right_files, paths.size());
}

// The new copies in `folder`.
std::vector<fs::path> copies_in(const std::string &folder) {
    std::vector<fs::path> copies;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".sampflip-fix-") != std::string::npos) copies.push_back(entry);
    return copies;
}

TEST(signalled_fixers, leave_the_file_as_it_was_and_no_copy_behind) {
    if (under_runner()) GTEST_SKIP() << "the signal would reach the runner";
    scratch folder;
    const std::string wrong = pam({2048, 1024, 3, 65535}, "RGB", wrong_field);
    write_file(folder.at("d/large.pam"), wrong);
    for (const int signal_number : {SIGTERM, SIGINT}) {
        // The signal is sent once the copy holds bytes, in the middle of the
        // rewrite: not in the instant between the copy's creation and the
        // program's note of it.
        bool copy_seen = false;
        cli::run_options options;
        options.while_running = [&] {
            for (int look = 0; look < 200'000 && !copy_seen; ++look) {
                for (const fs::path &copy : copies_in(folder.at("d"))) {
                    std::error_code gone;
                    copy_seen |= fs::file_size(copy, gone) > 0 && !gone;
                }
            }
        };
        options.kill_after_ms = 1;
        options.kill_signal = signal_number;
        const auto result = fix({folder.at("d/large.pam")}, options);
        ASSERT_TRUE(copy_seen) << result.out << result.err;
        EXPECT_EQ(result.signal, signal_number) << result.out << result.err;
        EXPECT_THAT(copies_in(folder.at("d")), testing::IsEmpty()) << "after signal " << signal_number;
        EXPECT_TRUE(cli::read_file(folder.at("d/large.pam")) == wrong) << "after signal " << signal_number;
    }
}

TEST(killed_fixers, leave_every_file_whole_old_or_new) {
    if (under_runner()) GTEST_SKIP() << "the signal would reach the runner";
    scratch folder;
    const auto paths = wrong_files(folder, 200);
    // A larger file, so that some kills land in the middle of a rewrite.
    const shape large{2048, 512, 3, 65535};
    const std::string large_wrong = pam(large, "RGB", wrong_field);
    const std::string large_right = pam(large, "RGB", right_field);
    write_file(folder.at("many/large.pam"), large_wrong);
    const std::string wrong = pgm({32, 32, 1, 65535}, wrong_field);
    const std::string right = pgm({32, 32, 1, 65535}, right_field);
    for (const int after_ms : {5, 15, 40, 80}) {
        cli::run_options options;
        options.kill_after_ms = after_ms;
        (void)fix({"-r", folder.at("many")}, options);
        for (const std::string &path : paths) {
            const std::string bytes = cli::read_file(path);
            EXPECT_TRUE(bytes == wrong || bytes == right) << path << " after a kill at " << after_ms << " ms";
        }
        const std::string bytes = cli::read_file(folder.at("many/large.pam"));
        EXPECT_TRUE(bytes == large_wrong || bytes == large_right) << "after a kill at " << after_ms << " ms";
    }
    // What a killed run left is named for what it is, and is no image to fix.
    const auto result = fix({"-r", folder.at("many")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    for (const auto &entry : fs::directory_iterator(folder.at("many"))) {
        const std::string name = entry.path().filename().string();
        if (name.find(".sampflip-fix-") != std::string::npos)
            EXPECT_THAT(
                name, testing::MatchesRegex(
                          ".*\\.pgm\\.sampflip-fix-[a-zA-Z0-9]{6}\\.tmp|.*\\.pam\\.sampflip-fix-[a-zA-Z0-9]{6}\\.tmp"));
        else
            EXPECT_TRUE(cli::read_file(entry.path().string()) == (name == "large.pam" ? large_right : right)) << name;
    }
}

}  // namespace
