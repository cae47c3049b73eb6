// sampflip-fix's batches, seen through strace: the order of the flushes and
// the renames on one file, and runs ended at each step of a batch. Skipped
// without strace; what a batch costs is bench/run's business.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "fix_runs.h"
#include "test_images.h"

namespace {

using namespace fix_runs;
namespace fs = std::filesystem;

const test_images::shape small{64, 48, 1, 65535};

class traced_fix : public testing::Test {
protected:
    void SetUp() override {
        if (under_runner() || on_windows()) GTEST_SKIP() << "the runner makes calls of its own";
        if (!cli::on_path("strace")) GTEST_SKIP() << "strace is not installed";
    }
    // The fix under strace with `options`, on `args`.
    static cli::run_result run(const std::vector<std::string> &strace_options, const std::vector<std::string> &args,
                               const std::vector<std::string> &before = {}) {
        cli::run_options options;
        options.command = before;
        options.command.insert(options.command.end(), {"strace", "-f", "-qq"});
        options.command.insert(options.command.end(), strace_options.begin(), strace_options.end());
        options.command.push_back(fix_command()[0]);
        options.args = args;
        return cli::run("", options);
    }
    scratch space_;
};

// The first line at or after `from` that matches `call`, or the log's end.
std::size_t first(const std::vector<std::string> &log, const std::regex &call, std::size_t from = 0) {
    for (std::size_t i = from; i < log.size(); ++i)
        if (std::regex_search(log[i], call)) return i;
    return log.size();
}

// A stop asked amid a folder is seen at its next entry: the walk goes no
// further, and the run says that the path named is not finished.
TEST_F(traced_fix, a_stop_amid_a_folder_ends_the_walk_at_its_next_entry) {
    const std::string right = test_images::pgm(small, right_field);
    for (int i = 10; i < 50; ++i) write_file(space_.at("R/" + std::to_string(i) + ".pgm"), right);
    // The 20th open comes amid the folder's files, after the libraries',
    // whatever their number.
    const auto result = run({"-o", "/dev/null", "-e", "inject=openat:signal=TERM:when=20"}, {"-r", space_.at("R")});
    EXPECT_EQ(result.signal, SIGTERM);
    const auto lines = std::count(result.out.begin(), result.out.end(), '\n');
    EXPECT_LT(lines, 40) << result.out;
    // The count of the lines printed comes before what stopped the run.
    EXPECT_EQ(result.err, (lines == 0 ? "" : count_of(std::to_string(lines) + " kept")) +
                              "sampflip-fix: stopped by SIGTERM; 1 of 1 path named was not finished\n");
}

// A flush that makes the copy's data durable comes before its rename, and
// one that makes the rename durable before the line that reports it; else a
// power loss may leave an empty file, or a file reported fixed that is not.
TEST_F(traced_fix, flushes_the_copy_then_renames_it_then_flushes_the_folder_then_reports) {
    const std::string file = space_.at("R/a.pgm");
    write_file(file, test_images::pgm(small, wrong_field));
    const auto result = run(
        {"-y", "-o", space_.at("log"), "-e", "trace=write,fsync,fdatasync,syncfs,rename,renameat,renameat2"}, {file});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> log;
    std::istringstream lines(cli::read_file(space_.at("log")));
    for (std::string line; std::getline(lines, line);) log.push_back(line);

    const std::string copy = R"(<[^>]*/a\.pgm\.sampflip-fix-[a-zA-Z0-9]{6}\.tmp>)";
    const std::string folder = "<" + space_.at("R") + ">";
    std::size_t last_write = log.size();
    for (std::size_t i = 0; i < log.size(); ++i)
        if (std::regex_search(log[i], std::regex("write\\([0-9]+" + copy))) last_write = i;
    // syncfs flushes every file on the file system, the copy and the folder
    // among them.
    const std::size_t data_flushed =
        first(log, std::regex("(fsync|fdatasync)\\([0-9]+" + copy + "\\) += 0|syncfs\\(.*\\) += 0"), last_write);
    const std::size_t renamed = first(log, std::regex(R"(rename(at2?)?\(.*"a\.pgm")"));
    const std::size_t rename_flushed =
        first(log, std::regex("fsync\\([0-9]+" + folder + "\\) += 0|syncfs\\(.*\\) += 0"), renamed);
    const std::size_t reported = first(log, std::regex(R"(write\(1<.*"flipped\\t)"));
    ASSERT_LT(last_write, log.size()) << "the copy was not written";
    EXPECT_LT(data_flushed, renamed) << "no flush of the copy before its rename";
    EXPECT_LT(renamed, rename_flushed) << "no rename";
    EXPECT_LT(rename_flushed, reported) << "no flush of the folder before the line";
    EXPECT_LT(reported, log.size()) << "no line";
}

// A batch's lines wait for the next batch's flush; when no file to flip
// follows, the lines of the files after it wait with them, and a run would
// show nothing of thousands of files until its end. Past 4,096 lines held,
// they go out, the batch's renames made durable first.
TEST_F(traced_fix, prints_the_lines_held_behind_a_batch_in_place_before_the_run_ends) {
    write_file(space_.at("R/a.pgm"), test_images::pgm(small, right_field));  // a line printed: no file goes alone
    for (const char *name : {"b.pgm", "c.pgm"})
        write_file(space_.at("R/") + name, test_images::pgm(small, wrong_field));
    // Too small to judge: each is unsure, a line apiece.
    const std::string tiny = std::string("P5\n1 2\n65535\n") + std::string(4, '\x7f');
    for (int i = 10000; i < 15000; ++i) write_file(space_.at("R/d") + std::to_string(i) + ".pgm", tiny);
    const auto result = run({"-s", "256", "-o", space_.at("log"), "-e", "trace=write,openat"}, {"-r", space_.at("R")});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const std::string log = cli::read_file(space_.at("log"));
    const std::size_t reported = log.find("\"flipped\\t" + space_.at("R/b.pgm"));
    const std::size_t last_read = log.find("/d14999.pgm\"");
    ASSERT_NE(last_read, std::string::npos);
    EXPECT_LT(reported, last_read) << "the lines were held until the run's end";
}

// A FUSE file system: bindfs showing the folder `back` at `at`, until it
// goes out of scope.
class fuse_mount {
public:
    fuse_mount(const std::string &back, const std::string &at) : at_(at) {
        if (geteuid() != 0 || !cli::on_path("bindfs") || !fs::exists("/dev/fuse")) {
            why_not_ = "bindfs, and root to mount it, are needed for a FUSE file system";
            return;
        }
        fs::create_directories(at);
        cli::run_options mount;
        mount.command = {"bindfs", back, at};
        // A container may keep FUSE from mounting at all.
        if (cli::run("", mount).exit_status != 0) why_not_ = "bindfs cannot mount here";
    }
    ~fuse_mount() {
        if (!mounted()) return;
        cli::run_options unmount;
        unmount.command = {"umount", at_};
        EXPECT_EQ(cli::run("", unmount).exit_status, 0);
    }
    fuse_mount(const fuse_mount &) = delete;
    fuse_mount &operator=(const fuse_mount &) = delete;
    [[nodiscard]] bool mounted() const { return why_not_.empty(); }
    [[nodiscard]] const std::string &why_not() const { return why_not_; }

private:
    std::string at_;
    std::string why_not_;
};

// The log of strace's -o, a line to each call.
std::vector<std::string> lines_of(const std::string &log) {
    std::vector<std::string> lines;
    std::istringstream split(cli::read_file(log));
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    return lines;
}

// A FUSE file system (bindfs here, sshfs or ntfs-3g for a user) is told
// nothing by a syncfs, which leaves the copies' data with its daemon: each
// copy is flushed on its own before its rename, and so reaches the disk
// beneath.
TEST_F(traced_fix, flushes_each_copy_on_its_own_where_syncfs_stops_short_of_the_disk) {
    const std::string wrong = test_images::pgm(small, wrong_field);
    for (const char *name : {"a.pgm", "b.pgm", "c.pgm"}) write_file(space_.at("back/") + name, wrong);
    const fuse_mount fuse(space_.at("back"), space_.at("R"));
    if (!fuse.mounted()) GTEST_SKIP() << fuse.why_not();
    const auto result = run({"-y", "-o", space_.at("log"), "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"},
                            {"-r", space_.at("R")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::string log = cli::read_file(space_.at("log"));
    for (const char *name : {"a", "b", "c"}) {
        const std::string copy = std::string(name) + "\\.pgm\\.sampflip-fix-[a-zA-Z0-9]{6}\\.tmp";
        std::smatch flushed;
        if (!std::regex_search(log, flushed, std::regex("f(data)?sync\\([0-9]+<[^>]*/" + copy + ">\\) += 0"))) {
            ADD_FAILURE() << name << " was not flushed on its own:\n" << log;
            continue;
        }
        EXPECT_TRUE(std::regex_search(flushed.suffix().first, log.cend(), std::regex("rename(at2?)?\\(.*\"" + copy)))
            << name << " was flushed after its rename:\n"
            << log;
        EXPECT_TRUE(cli::read_file(space_.at("back/") + name + ".pgm") == test_images::pgm(small, right_field)) << name;
    }
}

// Nor does a syncfs there make the renames durable: the batch's folder is
// flushed after its renames and before its lines are printed, for every
// batch of the run, not only for the last. In batches of 5, where few files
// may be open, as in ended_runs below.
TEST_F(traced_fix, flushes_each_batchs_folder_before_its_lines_where_syncfs_stops_short_of_the_disk) {
    const std::string wrong = test_images::pgm(small, wrong_field);
    std::vector<std::string> names;
    for (int i = 10; i < 50; ++i) {
        names.push_back(std::to_string(i) + ".pgm");
        write_file(space_.at("back/" + names.back()), wrong);
    }
    const fuse_mount fuse(space_.at("back"), space_.at("R"));
    if (!fuse.mounted()) GTEST_SKIP() << fuse.why_not();
    const auto result =
        run({"-y", "-s", "65536", "-o", space_.at("log"), "-e", "trace=write,fsync,rename,renameat,renameat2"},
            {"-r", space_.at("R")}, {"prlimit", "--nofile=57", "--"});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::vector<std::string> log = lines_of(space_.at("log"));
    // Only the report's writes matter, not the copies' long ones.
    std::erase_if(log, [](const std::string &call) {
        return call.find("write(") != std::string::npos && call.find("write(1<") == std::string::npos;
    });
    const std::regex folder_flushed("fsync\\([0-9]+<" + space_.at("R") + ">\\) += 0");
    for (const std::string &name : names) {
        const std::string escaped = std::regex_replace(name, std::regex("\\."), "\\.");
        const std::size_t renamed = first(log, std::regex("rename(at2?)?\\(.*\"" + escaped + "\"[,)].* = 0$"));
        const std::size_t reported =
            first(log, std::regex("write\\(1<.*flipped\\\\t" + space_.at("R/") + escaped + "\\\\n"), renamed);
        ASSERT_LT(reported, log.size()) << name << " was not reported after its rename";
        EXPECT_LT(first(log, folder_flushed, renamed), reported) << name << " was reported before its folder's flush";
        EXPECT_TRUE(cli::read_file(space_.at("back/" + name)) == test_images::pgm(small, right_field)) << name;
    }
}

// 40 wrong files: the first is fixed alone, until a line has been printed,
// and the other 39 in one batch; or, where few files may be open, in batches
// of 5, each put in place once its copies are flushed and reported once the
// next batch's flush has made its renames durable too.
struct step_case {
    const char *name;
    const char *call;  // the system call at whose start the signal comes
    int count;         // at its count-th call
    int signal;
    int fixed;       // the files fixed, the first in the order of their names
    int copies = 0;  // left behind
    int lines;
    bool batches_of_5 = false;
    // A second signal, as strace injects it, which ends the run that the
    // first asked to stop.
    const char *then = nullptr;
    int ended_by = 0;  // the signal the run ends with, when not `signal`
    // With -b: the backups left, each the file as it was, beside its file
    // flipped. A kill between a file's renameat2(RENAME_EXCHANGE) and its backup's
    // rename leaves the file as it was under the copy's name instead.
    int backups = -1;
    // Asked to stop: the files whose new copies were written and removed,
    // which the sentence on what stopped the run counts.
    int left = -1;
};

void PrintTo(const step_case &c, std::ostream *os) { *os << c.name; }

class ended_runs : public traced_fix, public testing::WithParamInterface<step_case> {};

TEST_P(ended_runs, leave_each_file_old_or_new_and_report_only_what_is_durable) {
    const step_case &c = GetParam();
    const std::string wrong = test_images::pgm(small, wrong_field);
    const std::string right = test_images::pgm(small, right_field);
    std::vector<std::string> names;
    for (int i = 10; i < 50; ++i) {
        names.push_back(std::to_string(i) + ".pgm");
        write_file(space_.at("R/" + names.back()), wrong);
    }
    // Room for 5 copies with their files, which keep five descriptors open each
    // (three while they wait, two once in place), besides those the fix
    // keeps free.
    const std::vector<std::string> limit{"prlimit", "--nofile=57", "--"};
    std::vector<std::string> injected{
        "-o", "/dev/null", "-e",
        std::string("inject=") + c.call + ":signal=" + std::to_string(c.signal) + ":when=" + std::to_string(c.count)};
    if (c.then != nullptr) injected.insert(injected.end(), {"-e", std::string("inject=") + c.then});
    std::vector<std::string> args{"-r", space_.at("R")};
    if (c.backups >= 0) args.insert(args.begin(), "-b");
    const auto result = run(injected, args, c.batches_of_5 ? limit : std::vector<std::string>{});
    const int ended_by = c.ended_by != 0 ? c.ended_by : c.signal;
    EXPECT_EQ(result.signal, ended_by) << result.err;
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), c.lines) << result.out;
    // A run asked to stop counts the lines it printed, then says that it
    // stopped, and by what; one ended at once cannot.
    if (ended_by == c.signal && c.signal != SIGKILL) {
        const std::string count = c.lines == 0 ? "" : count_of(std::to_string(c.lines) + " flipped");
        EXPECT_THAT(result.err, testing::StartsWith(count + "sampflip-fix: stopped by SIG" + sigabbrev_np(c.signal)));
        const std::string left =
            c.left == 1 ? "; 1 file whose new copy was written was left as it was"
                        : "; " + std::to_string(c.left) + " files whose new copies were written were left as they were";
        if (c.left > 0) {
            EXPECT_THAT(result.err, testing::HasSubstr(left));
        } else {
            EXPECT_THAT(result.err, testing::Not(testing::HasSubstr("left as")));
        }
    }
    std::vector<std::string> reported;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_THAT(line, testing::StartsWith("flipped\t" + space_.at("R/")));
        reported.push_back(line.substr(line.find_last_of('/') + 1));
    }
    std::vector<std::string> flipped;
    int fixed = 0;
    int copies = 0;
    int backups = 0;
    for (const auto &entry : fs::directory_iterator(space_.at("R"))) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with('~')) {
            EXPECT_TRUE(cli::read_file(entry.path().string()) == wrong) << name;
            EXPECT_TRUE(cli::read_file(entry.path().string().substr(0, entry.path().string().size() - 1)) == right)
                << name;
            ++backups;
            continue;
        }
        if (name.find(".sampflip-fix-") != std::string::npos) {
            EXPECT_THAT(name, testing::MatchesRegex("[0-9]{2}\\.pgm\\.sampflip-fix-[a-zA-Z0-9]{6}\\.tmp"));
            ++copies;
            continue;
        }
        const std::string bytes = cli::read_file(entry.path().string());
        EXPECT_TRUE(bytes == wrong || bytes == right) << name;
        const bool first_ones = std::stoi(name) < 10 + c.fixed;
        EXPECT_EQ(bytes == right, first_ones) << name;
        fixed += bytes == right ? 1 : 0;
        if (bytes == right) flipped.push_back(name);
    }
    EXPECT_EQ(fixed, c.fixed);
    EXPECT_EQ(copies, c.copies);
    EXPECT_EQ(backups, std::max(c.backups, 0));
    // No line names a file that was not flipped; and once the run was asked
    // to stop, every file flipped has its line.
    std::sort(reported.begin(), reported.end());
    std::sort(flipped.begin(), flipped.end());
    EXPECT_TRUE(std::includes(flipped.begin(), flipped.end(), reported.begin(), reported.end())) << result.out;
    if (ended_by == c.signal && c.signal != SIGKILL) {
        EXPECT_EQ(reported, flipped);
    }
}

const std::vector<step_case> steps = {
    {.name = "killed_before_the_first_flush",
     .call = "syncfs",
     .count = 1,
     .signal = SIGKILL,
     .fixed = 0,
     .copies = 1,
     .lines = 0},
    {.name = "killed_before_the_batch_flush",
     .call = "syncfs",
     .count = 2,
     .signal = SIGKILL,
     .fixed = 1,
     .copies = 39,
     .lines = 1},
    {.name = "killed_amid_the_renames",
     .call = "renameat,renameat2",
     .count = 20,
     .signal = SIGKILL,
     .fixed = 19,
     .copies = 21,
     .lines = 1},
    {.name = "killed_before_the_folder_flush", .call = "fsync", .count = 2, .signal = SIGKILL, .fixed = 40, .lines = 1},
    // A signal that can be caught asks the run to stop: it removes every
    // copy not in place, and reports every file it flipped.
    {.name = "terminated_before_the_batch_flush",
     .call = "syncfs",
     .count = 2,
     .signal = SIGTERM,
     .fixed = 1,
     .lines = 1,
     .left = 39},
    {.name = "terminated_mid_batch",
     .call = "fchmod",
     .count = 20,
     .signal = SIGTERM,
     .fixed = 1,
     .lines = 1,
     .left = 19},
    // Held back while the batch's names are exchanged (renameat2(RENAME_EXCHANGE)), which the stop must
    // not come between; then it makes the renames durable and reports.
    {.name = "signalled_amid_the_renames",
     .call = "renameat,renameat2",
     .count = 20,
     .signal = SIGUSR1,
     .fixed = 40,
     .lines = 40},
    // The second batch is in place, but its lines wait for
    // the flush that the third batch's copies start with.
    {.name = "killed_before_a_flush_that_makes_renames_durable",
     .call = "syncfs",
     .count = 3,
     .signal = SIGKILL,
     .fixed = 6,
     .copies = 5,
     .lines = 1,
     .batches_of_5 = true},
    // Stopped, it reports them once that flush has made their renames
    // durable, and removes the third batch's copies.
    {.name = "terminated_before_a_flush_that_makes_renames_durable",
     .call = "syncfs",
     .count = 3,
     .signal = SIGTERM,
     .fixed = 6,
     .lines = 6,
     .batches_of_5 = true,
     .left = 5},
    {.name = "interrupted_before_a_flush_that_makes_renames_durable",
     .call = "syncfs",
     .count = 3,
     .signal = SIGINT,
     .fixed = 6,
     .lines = 6,
     .batches_of_5 = true,
     .left = 5},
    // Or, with the third batch half written, by a flush of their folder.
    {.name = "interrupted_mid_batch",
     .call = "fchmod",
     .count = 9,
     .signal = SIGINT,
     .fixed = 6,
     .lines = 6,
     .batches_of_5 = true,
     .left = 3},
    // A second signal, at that flush, ends the run at once: the copies
    // are gone already, and the second batch goes unreported.
    {.name = "stopped_then_terminated",
     .call = "fchmod",
     .count = 9,
     .signal = SIGINT,
     .fixed = 6,
     .lines = 1,
     .batches_of_5 = true,
     .then = "fsync:signal=TERM:when=2",
     .ended_by = SIGTERM},
    // Then its lines go out, before the third batch is put
    // in place.
    {.name = "killed_at_the_next_batchs_first_rename",
     .call = "renameat,renameat2",
     .count = 7,
     .signal = SIGKILL,
     .fixed = 6,
     .copies = 5,
     .lines = 6,
     .batches_of_5 = true},
    {.name = "killed_before_the_last_folder_flush",
     .call = "fsync",
     .count = 2,
     .signal = SIGKILL,
     .fixed = 40,
     .lines = 36,
     .batches_of_5 = true},
    // With -b each file's names are exchanged (renameat2(RENAME_EXCHANGE)), then the file as it was
    // takes the backup's name: the 20th rename is the 10th file's
    // backup, whose file is flipped, and as it was under the copy's name
    // beside the 30 copies not in place.
    {.name = "killed_before_a_backups_rename",
     .call = "renameat,renameat2",
     .count = 20,
     .signal = SIGKILL,
     .fixed = 10,
     .copies = 31,
     .lines = 1,
     .backups = 9},
};

INSTANTIATE_TEST_SUITE_P(at_each_step, ended_runs, testing::ValuesIn(steps),
                         [](const auto &test) { return std::string(test.param.name); });

// A batch holds as many files as the limit on open files leaves room for:
// the run raises its limit as far as the hard one lets it, and sizes its
// batches by what it has. Each batch's lines go out together, in one write.
struct limit_case {
    const char *name;
    const char *limit;  // soft:hard, for prlimit
    long most_lines;    // in one write: the largest batch
};

void PrintTo(const limit_case &c, std::ostream *os) { *os << c.name; }

class open_file_limits : public traced_fix, public testing::WithParamInterface<limit_case> {};

TEST_P(open_file_limits, size_the_batches_and_fail_no_file_for_want_of_a_descriptor) {
    if (!cli::on_path("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    const limit_case &c = GetParam();
    std::vector<std::string> paths;
    for (int i = 10; i < 50; ++i) {
        paths.push_back(space_.at("R/" + std::to_string(i) + ".pgm"));
        write_file(paths.back(), test_images::pgm(small, wrong_field));
    }
    const auto result = run({"-s", "65536", "-o", space_.at("log"), "-e", "trace=write"}, {"-r", space_.at("R")},
                            {"prlimit", std::string("--nofile=") + c.limit, "--"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, count_of("40 flipped"));
    for (const std::string &path : paths)
        EXPECT_TRUE(cli::read_file(path) == test_images::pgm(small, right_field)) << path;
    long lines = 0;
    long most_lines = 0;
    const std::regex line("flipped\\\\t");
    for (const std::string &call : lines_of(space_.at("log"))) {
        if (call.find("write(1, ") == std::string::npos) continue;
        const auto written =
            std::distance(std::sregex_iterator(call.begin(), call.end(), line), std::sregex_iterator());
        lines += written;
        most_lines = std::max<long>(most_lines, written);
    }
    EXPECT_EQ(lines, 40);
    EXPECT_EQ(most_lines, c.most_lines);
}

// The first file goes alone; the other 39 go in batches of 5 where the
// limit stays at 57, and in one batch where it may be raised to 1,024.
INSTANTIATE_TEST_SUITE_P(soft_and_hard, open_file_limits,
                         testing::Values(limit_case{"where_it_cannot_be_raised", "57:57", 5},
                                         limit_case{"where_it_can_be_raised", "57:1024", 39}),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
