// sampflip-fix on folders of files: what each file holds afterwards, what is
// reported, and that a fix is whole or absent when fixers overlap or die.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "test_images.h"

namespace {

using namespace test_images;
namespace fs = std::filesystem;

// The built program, or the words of SAMPFLIP_FIX_COMMAND (for a runner such
// as valgrind or wine).
std::vector<std::string> fix_command() {
    return cli::command_from_environment("SAMPFLIP_FIX_COMMAND", SAMPFLIP_FIX_PATH);
}

bool under_runner() { return fix_command().size() != 1; }

// Set by tools/test-windows, which runs the Windows build under wine: there
// are no FIFOs or permission modes, wine shows a symbolic link as the file it
// leads to, and a name cannot hold a control character.
bool on_windows() { return std::getenv("SAMPFLIP_FIX_ON_WINDOWS") != nullptr; }

cli::run_result fix(const std::vector<std::string> &args, cli::run_options options = {}) {
    options.command = fix_command();
    options.args = args;
    return cli::run("", options);
}

// A folder of its own for each test, removed with everything in it.
class scratch {
public:
    scratch() {
        const char *dir = std::getenv("TMPDIR");
        std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/sampflip-fix-test-XXXXXX";
        if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
        path_ = path;
    }
    ~scratch() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    [[nodiscard]] std::string at(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

struct stat status_of(const std::string &path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot look at " + path);
    return status;
}

std::uint32_t swapped(std::uint32_t value) { return ((value & 0xff) << 8) | (value >> 8); }

// A smooth image as it should be, and as a writer that forgot the byte
// order makes it.
std::uint32_t right_field(std::uint32_t x, std::uint32_t y, std::uint32_t plane) { return natural(x, y, plane); }
std::uint32_t wrong_field(std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
    return swapped(natural(x, y, plane));
}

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

struct file_case {
    std::string name;    // in the folder
    std::string before;  // its bytes
    std::string after;   // what it must hold after a fix; empty: as before
    std::string line;    // the report's words around the name: "flipped\t%\timages: flip keep"
    mode_t mode = 0644;
    bool posix_only = false;  // left out on Windows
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
        // A plain raster comes out as sampflip writes it, after the header
        // as written (which here is the one sampflip writes).
        const auto sampflip_output = cli::run(wrong_plain);
        ASSERT_EQ(sampflip_output.exit_status, 0) << sampflip_output.err;
        const field widened = [](auto x, auto y, auto) { return ((3 * x + 5 * y) % 256) * 257; };

        cases_ = {
            {"right.pgm", right, "", "kept\t%"},
            {"wrong with comments.ppm", commented_ppm(wrong_field), commented_ppm(right_field), "flipped\t%"},
            {"eight-bit.pgm", pgm({64, 48, 1, 255}, [](auto x, auto y, auto) { return (3 * x + y) % 256; }), "",
             "kept\t%"},
            {"widened by 257.pgm", pgm(gray, widened), "", "unsure\t%"},
            {"noise.pgm", pgm(gray, noise), "", "unsure\t%"},
            {"both wrong.pam", wrong_pam + wrong_pam, right_pam + right_pam, "flipped\t%\timages: flip flip"},
            {"wrong then right.pam", wrong_pam + right_pam, right_pam + right_pam, "flipped\t%\timages: flip keep"},
            {"text after.pgm", wrong + "made by a test\n", right + "made by a test\n", "flipped\t%"},
            {"plain.pgm", wrong_plain, sampflip_output.out, "flipped\t%"},
            {"truncated.pgm", wrong.substr(0, wrong.size() - 100), "", "failed\t%"},
            {"hostile.pam", "P7\nWIDTH 250000000\nHEIGHT 3\nDEPTH 1\nMAXVAL 65535\nENDHDR\n\x01\x02", "", "failed\t%"},
            {"second image cut.pam", wrong_pam + wrong_pam.substr(0, 300), "", "failed\t%"},
            {"notes.pgm", "not an image at all\n", "", "failed\t%"},
            {"line\nbreak.pgm", wrong, right, "flipped\t%", 0644, true},
            {"-leading dash.pgm", wrong, right, "flipped\t%"},
            {"UPPER.PGM", wrong, right, "flipped\t%"},
            {"sub/deeper/inner.pnm", wrong, right, "flipped\t%"},
            {"private.pgm", wrong, right, "flipped\t%", 0640, true},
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
        }
        if (on_windows()) return;
        write_file(outside_.at("target.pgm"), wrong);
        ASSERT_EQ(symlink(outside_.at("target.pgm").c_str(), at("link.pgm").c_str()), 0);
        ASSERT_EQ(symlink(outside_.at("").c_str(), at("link to a folder").c_str()), 0);
        ASSERT_EQ(mkfifo(at("fifo.pgm").c_str(), 0644), 0);
    }

    [[nodiscard]] std::string at(const std::string &name) const { return folder_.at("photos/" + name); }

    // The report's lines for the cases, the links and the FIFO, sorted. On a
    // second run every image flipped on the first is kept.
    [[nodiscard]] std::vector<std::string> expected_lines(bool second_run) const {
        std::vector<std::string> lines;
        for (const file_case &c : cases_) {
            if (c.line.empty()) continue;
            std::string line = c.line;
            if (second_run) line = replaced(replaced(line, "flipped", "kept"), "flip", "keep");
            lines.push_back(replaced(line, "%", replaced(at(c.name), "\n", "\\n")));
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
    EXPECT_THAT(sorted_lines(first.out), testing::ElementsAreArray(expected_lines(false)));
    // One line on standard error for each failed file, naming it.
    for (const char *name : {"truncated.pgm", "hostile.pam", "second image cut.pam", "notes.pgm"})
        EXPECT_THAT(first.err, testing::HasSubstr("sampflip-fix: " + at(name) + ": ")) << name;
    EXPECT_THAT(first.err, testing::HasSubstr(at("notes.pgm") + ": unknown magic number"));
    const std::string second_image_at = std::to_string(pam(rgb, "RGB", wrong_field).size());
    EXPECT_THAT(first.err, testing::HasSubstr(at("second image cut.pam") + ": image 2, from byte offset " +
                                              second_image_at + ": input ends in row 1 of 30"));
    EXPECT_EQ(sorted_lines(first.err).size(), 4U) << first.err;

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
    EXPECT_THAT(sorted_lines(second.out), testing::ElementsAreArray(expected_lines(true)));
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
    std::vector<std::string> expected;
    for (std::string line : expected_lines(false)) {
        if (line.starts_with("flipped")) line.replace(0, 7, "flip");
        if (line.starts_with("kept")) line.replace(0, 4, "keep");
        expected.push_back(line);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_THAT(sorted_lines(result.out), testing::ElementsAreArray(expected));
    for (const file_case &c : cases_) {
        const struct stat status = status_of(at(c.name));
        EXPECT_EQ(status.st_ino, before[c.name].first.st_ino) << c.name;
        EXPECT_EQ(status.st_mtim.tv_nsec, before[c.name].first.st_mtim.tv_nsec) << c.name;
        EXPECT_TRUE(cli::read_file(at(c.name)) == c.before) << c.name;
    }
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(folder_.at("photos")), {}), entries_before);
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

TEST(named_files, one_with_several_hard_links_is_left_whole_under_every_name) {
    scratch folder;
    write_file(folder.at("a.pgm"), pgm(gray, wrong_field));
    ASSERT_EQ(link(folder.at("a.pgm").c_str(), folder.at("b.pgm").c_str()), 0);
    const auto result = fix({folder.at("a.pgm")});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "sampflip-fix: " + folder.at("a.pgm") +
                              ": has 2 names (hard links), which a new copy in its place would part; it is left as "
                              "it stands\n");
    EXPECT_EQ(status_of(folder.at("a.pgm")).st_ino, status_of(folder.at("b.pgm")).st_ino);
    EXPECT_TRUE(cli::read_file(folder.at("b.pgm")) == pgm(gray, wrong_field));
}

struct command_line_case {
    const char *name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    int status;
    std::string message;  // after "sampflip-fix: "
};

class command_lines : public testing::TestWithParam<command_line_case> {};

TEST_P(command_lines, are_refused_with_one_line) {
    scratch folder;
    write_file(folder.at("photo.pgm"), pgm(gray, wrong_field));
    std::vector<std::string> args;
    for (const std::string &arg : GetParam().args) args.push_back(replaced(arg, "@", folder.at("")));
    const auto result = fix(args);
    EXPECT_EQ(result.exit_status, GetParam().status);
    EXPECT_EQ(result.err, "sampflip-fix: " + replaced(GetParam().message, "@", folder.at("")) + "\n");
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
        command_line_case{"folder_without_r", {"@"}, 1, "@: is a folder; -r fixes the images in it"},
        command_line_case{"missing_file", {"@missing.pgm"}, 1, "@missing.pgm: no such file or folder"}),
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
