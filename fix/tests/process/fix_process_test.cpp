// sampflip-fix as one process among others: signals that end it, a limit on
// file size, its folder moved meanwhile, standard streams closed or full, and
// a fixer that does not own the files.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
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

// Large enough that a run is caught with its copy half made.
const test_images::shape large{2048, 4096, 1, 65535};
const test_images::shape small{64, 48, 1, 65535};

std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool copy_in(const std::string &folder) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (entry->path().filename().string().find(".sampflip-fix-") != std::string::npos) return true;
    return false;
}

// Fixes what `args` name and, once a copy is in `folder`, stops the run,
// calls `meanwhile` with its process, and lets it go on.
cli::run_result fix_with_copy_pending(const scratch &space, const std::string &folder,
                                      const std::vector<std::string> &args,
                                      const std::function<void(pid_t)> &meanwhile) {
    const std::string pid_file = space.at("pid");
    cli::run_options options;
    options.command = {"/bin/sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", pid_file};
    for (const std::string &word : fix_command()) options.command.push_back(word);
    options.args = args;
    options.while_running = [&] {
        std::string said;
        while (said.empty() || said.back() != '\n') said = cli::read_file(pid_file);
        const auto pid = static_cast<pid_t>(std::stol(said));
        bool seen = false;
        for (int wait = 0; wait < 200000 && !seen; ++wait) {
            seen = copy_in(folder);
            if (!seen) usleep(100);
        }
        ASSERT_TRUE(seen) << "no copy was seen in " << folder;
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);  // stopped, not ended
        meanwhile(pid);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
    };
    return cli::run("", options);
}

TEST(moved_folder, takes_the_pending_copy_along_to_its_rename_or_its_removal) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the signals would reach the runner";
    const std::string wrong = test_images::pgm(large, wrong_field);
    for (const int signal : {0, SIGTERM}) {
        scratch space;
        write_file(space.at("R/big.pgm"), wrong);
        const auto result = fix_with_copy_pending(space, space.at("R"), {space.at("R/big.pgm")}, [&](pid_t pid) {
            ASSERT_EQ(std::rename(space.at("R").c_str(), space.at("R2").c_str()), 0);
            if (signal != 0) {
                ASSERT_EQ(kill(pid, signal), 0);
            }
        });
        EXPECT_EQ(names_in(space.at("R2")), std::vector<std::string>{"big.pgm"}) << "signal " << signal;
        if (signal != 0) {
            EXPECT_EQ(result.signal, signal);
            EXPECT_TRUE(cli::read_file(space.at("R2/big.pgm")) == wrong);
        } else {
            EXPECT_EQ(result.exit_status, 0) << result.err;
            EXPECT_TRUE(cli::read_file(space.at("R2/big.pgm")) == test_images::pgm(large, right_field));
        }
    }
}

// A walk reaches each entry by its path. Once the folder has moved, that
// path leads nowhere, or through a link swapped in, to another folder: the
// files not yet reached are reported failed, and nothing is written there.
TEST(moved_folder, fails_the_files_that_the_walk_has_not_reached_and_writes_nowhere_else) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the signals would reach the runner";
    const std::string wrong = test_images::pgm(large, wrong_field);
    for (const bool link_swapped_in : {false, true}) {
        scratch space;
        write_file(space.at("R/a/1.pgm"), wrong);
        write_file(space.at("R/a/2.pgm"), wrong);
        write_file(space.at("R/b/3.pgm"), wrong);
        write_file(space.at("elsewhere/a/2.pgm"), wrong);
        write_file(space.at("elsewhere/b/3.pgm"), wrong);
        // The first file to flip goes alone, so 1.pgm's copy is the only one.
        const auto result = fix_with_copy_pending(space, space.at("R/a"), {"-r", space.at("R")}, [&](pid_t) {
            ASSERT_EQ(std::rename(space.at("R").c_str(), space.at("R2").c_str()), 0);
            if (link_swapped_in) {
                ASSERT_EQ(symlink(space.at("elsewhere").c_str(), space.at("R").c_str()), 0);
            }
        });
        EXPECT_EQ(result.exit_status, 1) << link_swapped_in;
        EXPECT_EQ(checked_report(result), "flipped\t" + space.at("R/a/1.pgm") + "\nfailed\t" + space.at("R/a/2.pgm") +
                                              "\nfailed\t" + space.at("R/b") + "\n")
            << link_swapped_in;
        EXPECT_TRUE(cli::read_file(space.at("R2/a/1.pgm")) == test_images::pgm(large, right_field));
        for (const char *untouched : {"R2/a/2.pgm", "R2/b/3.pgm", "elsewhere/a/2.pgm", "elsewhere/b/3.pgm"})
            EXPECT_TRUE(cli::read_file(space.at(untouched)) == wrong) << untouched << " " << link_swapped_in;
        EXPECT_EQ(names_in(space.at("elsewhere/a")), std::vector<std::string>{"2.pgm"});
    }
}

// The walk takes the listing's word that an entry is a regular file and
// opens it without a look first. An entry removed, or swapped for a link,
// after the listing is told as a look would have told it.
TEST(listed_files, removed_or_linked_before_the_walk_reaches_them_are_told_as_they_are_now) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the signals would reach the runner";
    const std::string wrong = test_images::pgm(large, wrong_field);
    for (const bool removed : {true, false}) {
        scratch space;
        write_file(space.at("R/1.pgm"), wrong);
        write_file(space.at("R/2.pgm"), wrong);
        write_file(space.at("elsewhere.pgm"), wrong);
        // The first file to flip goes alone, so 1.pgm's copy is the only one.
        const auto result = fix_with_copy_pending(space, space.at("R"), {"-r", space.at("R")}, [&](pid_t) {
            ASSERT_EQ(std::remove(space.at("R/2.pgm").c_str()), 0);
            if (!removed) {
                ASSERT_EQ(symlink(space.at("elsewhere.pgm").c_str(), space.at("R/2.pgm").c_str()), 0);
            }
        });
        EXPECT_EQ(result.exit_status, 0) << result.err;
        const std::string flipped = "flipped\t" + space.at("R/1.pgm") + "\n";
        EXPECT_EQ(result.out, removed
                                  ? flipped
                                  : flipped + "skipped\t" + space.at("R/2.pgm") + "\ta symbolic link, not followed\n");
        EXPECT_TRUE(cli::read_file(space.at("elsewhere.pgm")) == wrong);
    }
}

// Whether the process whose number `pid_file` gets is seen in one of
// `calls`, waited for until it is, or ends.
bool in_call(const std::string &pid_file, std::initializer_list<long> calls) {
    std::string said;
    while (said.empty() || said.back() != '\n') said = cli::read_file(pid_file);
    const std::string calling = "/proc/" + said.substr(0, said.size() - 1) + "/syscall";
    for (std::string now = "0"; !now.empty(); now = cli::read_file(calling)) {
        if (std::find(calls.begin(), calls.end(), std::atol(now.c_str())) != calls.end()) return true;
        usleep(1000);
    }
    return false;
}

// The run kept the file that another program put under its name, `right`,
// and left nothing beside it.
void expect_kept_as_the_other_left_it(const cli::run_result &result, const scratch &space, const std::string &file,
                                      const std::string &right) {
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "kept\t" + file + "\n");
    EXPECT_TRUE(cli::read_file(file) == right);
    EXPECT_EQ(names_in(space.at("R")), std::vector<std::string>{"a.pgm"});
}

// A fixer that has a file locked puts its copy in place before it lets go: a run
// that waited for it judges the file afresh, as the other fixer left it.
TEST(locked_file, is_judged_again_once_the_fixer_that_locked_it_lets_go) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the run is watched through /proc, on Linux";
    scratch space;
    const std::string file = space.at("R/a.pgm");
    const std::string right = test_images::pgm(small, right_field);
    write_file(file, test_images::pgm(small, wrong_field));
    const int holder = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    cli::run_options options;
    options.command = {"/bin/sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", space.at("pid")};
    for (const std::string &word : fix_command()) options.command.push_back(word);
    options.args = {file};
    options.while_running = [&] {
        // It waits in short sleeps between tries of the lock.
        const bool waited = in_call(space.at("pid"), {SYS_flock, SYS_clock_nanosleep, SYS_nanosleep});
        write_file(space.at("R/theirs"), right);
        EXPECT_EQ(std::rename(space.at("R/theirs").c_str(), file.c_str()), 0);
        EXPECT_EQ(close(holder), 0);
        ASSERT_TRUE(waited) << "the run did not wait for the lock";
    };
    expect_kept_as_the_other_left_it(cli::run("", options), space, file, right);
}

// A fixer whose locked files wait in its batch completes that batch before
// it waits for another fixer's lock: the other may be waiting for one of
// those files, as two fixers over the same files in opposite orders do.
TEST(locked_file, is_waited_for_only_once_the_batch_is_in_place_and_let_go) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the run is watched through /proc, on Linux";
    scratch space;
    const std::string wrong = test_images::pgm(small, wrong_field);
    const std::string right = test_images::pgm(small, right_field);
    // a goes alone, as the first file to flip; b waits in the batch.
    for (const char *name : {"a.pgm", "b.pgm", "c.pgm"}) write_file(space.at("R/") + name, wrong);
    const int holder = open(space.at("R/c.pgm").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    cli::run_options options;
    options.command = {"/bin/sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", space.at("pid")};
    for (const std::string &word : fix_command()) options.command.push_back(word);
    options.args = {"-r", space.at("R")};
    options.while_running = [&] {
        // Only the wait for a lock sleeps.
        const bool waited = in_call(space.at("pid"), {SYS_clock_nanosleep, SYS_nanosleep});
        EXPECT_TRUE(cli::read_file(space.at("R/b.pgm")) == right) << "b was not in place before the wait";
        const int other = open(space.at("R/b.pgm").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0) << "b was still locked during the wait";
        EXPECT_EQ(close(other), 0);
        EXPECT_EQ(close(holder), 0);
        ASSERT_TRUE(waited) << "the run did not wait for the lock";
    };
    const auto result = cli::run("", options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "flipped\t" + space.at("R/a.pgm") + "\nflipped\t" + space.at("R/b.pgm") + "\nflipped\t" +
                              space.at("R/c.pgm") + "\n");
    for (const char *name : {"a.pgm", "b.pgm", "c.pgm"})
        EXPECT_TRUE(cli::read_file(space.at("R/") + name) == right) << name;
}

// The fix under strace, held for two seconds as it starts the `nth` of
// `calls` (strace's names), with its process number in `pid_file`.
std::vector<std::string> held_at(const std::string &calls, const std::string &pid_file, int nth = 1) {
    std::vector<std::string> command = {"strace",
                                        "-f",
                                        "-qq",
                                        "-o",
                                        "/dev/null",
                                        "-e",
                                        "inject=" + calls + ":delay_enter=2000000:when=" + std::to_string(nth),
                                        "/bin/sh",
                                        "-c",
                                        "echo $$ > \"$0\" && exec \"$@\"",
                                        pid_file};
    for (const std::string &word : fix_command()) command.push_back(word);
    return command;
}

// Another program changes the file while its copy waits: writes to it, puts
// another in its place, moves it aside and saves a new one as an editor
// does, gives it a second name, other permissions, another owner or an
// extended attribute. strace
// holds the run while it does so: at the flush of the copy, before the last
// look at the file, where the change time tells of any change; or at the
// rename, after that look, where renameat2(RENAME_EXCHANGE) moves the change time
// and only the file's identity, size, modification time, names, permissions
// owner and attributes tell. The file keeps that program's bytes,
// permissions, owner and attributes, and its names stay one file.
// The file as the run found it, and what the other program writes.
struct changed_file {
    std::string folder;       // R
    std::string file;         // R/a.pgm
    std::string wrong;        // its bytes as made
    std::string theirs;       // a whole file of the other program's
    std::string appended;     // its bytes with "theirs" after them
    std::string overwritten;  // its bytes with "theirs" written over their middle
    struct stat as_made {};
};

void overwrite_the_middle(const changed_file &c) {
    std::FILE *writing = std::fopen(c.file.c_str(), "r+b");
    ASSERT_NE(writing, nullptr);
    ASSERT_EQ(std::fseek(writing, static_cast<long>(c.wrong.size() / 2), SEEK_SET), 0);
    ASSERT_GE(std::fputs("theirs", writing), 0);
    ASSERT_EQ(std::fclose(writing), 0);
}

struct change_case {
    const char *name;
    // What the other program does to the file while the run is held.
    std::function<void(const changed_file &)> change;
    // What the file holds once the run has failed it.
    std::string changed_file::*kept = &changed_file::wrong;
    // What else must be as the other program left it.
    std::function<void(const changed_file &)> check = {};
    std::vector<std::string> names = {"a.pgm"};  // in R, afterwards
    bool at_the_flush = false;                   // held before the last look; else at the rename
    // Why the case cannot run here; empty where it can.
    std::function<std::string()> unmet = {};
};

void PrintTo(const change_case &c, std::ostream *os) { *os << c.name; }

class changed_at_the_rename : public testing::TestWithParam<change_case> {};

TEST_P(changed_at_the_rename, keeps_the_other_programs_bytes) {
    const change_case &c = GetParam();
    if (under_runner() || on_windows()) GTEST_SKIP() << "the run is held by strace, on Linux";
    if (!cli::on_path("strace")) GTEST_SKIP() << "strace is not installed to hold the run at its rename";
    if (c.unmet) {
        if (const std::string why = c.unmet(); !why.empty()) GTEST_SKIP() << why;
    }
    scratch space;
    changed_file changed;
    changed.folder = space.at("R");
    changed.file = space.at("R/a.pgm");
    changed.wrong = test_images::pgm(small, wrong_field);
    changed.theirs = test_images::pgm(small, right_field) + "theirs";
    changed.appended = changed.wrong + "theirs";
    changed.overwritten = changed.wrong;
    changed.overwritten.replace(changed.wrong.size() / 2, 6, "theirs");
    write_file(changed.file, changed.wrong);
    // Long ago, so that a write moves it however coarse the file system's
    // clock.
    const timespec long_ago[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, changed.file.c_str(), long_ago, 0), 0);
    changed.as_made = status_of(changed.file);
    cli::run_options options;
    options.command = held_at(c.at_the_flush ? "syncfs,fsync" : "renameat,renameat2", space.at("pid"));
    options.args = {changed.file};
    options.while_running = [&] {
        if (c.at_the_flush) {
            ASSERT_TRUE(in_call(space.at("pid"), {SYS_syncfs, SYS_fsync})) << "the run ended before its flush";
        } else {
            ASSERT_TRUE(in_call(space.at("pid"), {SYS_renameat, SYS_renameat2})) << "the run ended before its rename";
        }
        c.change(changed);
    };
    const auto result = cli::run("", options);
    EXPECT_EQ(checked_report(result), "failed\t" + changed.file + "\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, testing::HasSubstr("another program changed it while it was being fixed"));
    EXPECT_TRUE(cli::read_file(changed.file) == changed.*c.kept);
    if (c.check) c.check(changed);
    EXPECT_EQ(names_in(changed.folder), c.names);
}

std::string unless_root() { return geteuid() == 0 ? "" : "only root can give the file to another owner"; }

std::string unless_user_attributes() {
    scratch probe;
    write_file(probe.at("a"), "");
    if (setxattr(probe.at("a").c_str(), "user.probe", "1", 1, 0) == 0) return "";
    return std::string("its file system keeps no user.* attributes: ") + std::strerror(errno);
}

INSTANTIATE_TEST_SUITE_P(
    while_it_waits, changed_at_the_rename,
    testing::Values(
        change_case{.name = "appended",
                    .change =
                        [](const changed_file &c) {
                            std::FILE *appending = std::fopen(c.file.c_str(), "ab");
                            ASSERT_NE(appending, nullptr);
                            ASSERT_GE(std::fputs("theirs", appending), 0);
                            ASSERT_EQ(std::fclose(appending), 0);
                        },
                    .kept = &changed_file::appended},
        change_case{.name = "replaced",
                    .change =
                        [](const changed_file &c) {
                            write_file(c.folder + "/theirs", c.theirs);
                            ASSERT_EQ(std::rename((c.folder + "/theirs").c_str(), c.file.c_str()), 0);
                        },
                    .kept = &changed_file::theirs},
        change_case{.name = "moved_aside_for_a_new_save",
                    .change =
                        [](const changed_file &c) {
                            ASSERT_EQ(std::rename(c.file.c_str(), (c.file + "~").c_str()), 0);
                            write_file(c.file, c.theirs);
                        },
                    .kept = &changed_file::theirs,
                    .check = [](const changed_file &c) { EXPECT_TRUE(cli::read_file(c.file + "~") == c.wrong); },
                    .names = {"a.pgm", "a.pgm~"}},
        change_case{
            .name = "linked",
            .change = [](const changed_file &c) { ASSERT_EQ(link(c.file.c_str(), (c.folder + "/b.pgm").c_str()), 0); },
            .check =
                [](const changed_file &c) {
                    EXPECT_EQ(status_of(c.file).st_ino, status_of(c.folder + "/b.pgm").st_ino);
                },
            .names = {"a.pgm", "b.pgm"}},
        change_case{.name = "chmodded",
                    .change = [](const changed_file &c) { ASSERT_EQ(chmod(c.file.c_str(), 0600), 0); },
                    .check = [](const changed_file &c) { EXPECT_EQ(status_of(c.file).st_mode & 07777, 0600u); }},
        change_case{
            .name = "chowned",
            .change = [](const changed_file &c) { ASSERT_EQ(chown(c.file.c_str(), 1234, static_cast<gid_t>(-1)), 0); },
            .check = [](const changed_file &c) { EXPECT_EQ(status_of(c.file).st_uid, 1234u); },
            .unmet = unless_root},
        change_case{.name = "overwritten_in_place", .change = overwrite_the_middle, .kept = &changed_file::overwritten},
        change_case{
            .name = "attributed",
            .change = [](const changed_file &c) { ASSERT_EQ(setxattr(c.file.c_str(), "user.theirs", "1", 1, 0), 0); },
            .check =
                [](const changed_file &c) {
                    char value = 0;
                    EXPECT_EQ(getxattr(c.file.c_str(), "user.theirs", &value, 1), 1);
                },
            .unmet = unless_user_attributes},
        // Before the last look only: after it, such a write leaves no mark
        // that renameat2(RENAME_EXCHANGE) does not move. Only the change time is
        // left to tell: where the clock is coarse, the time stamps are set
        // again until it has moved.
        change_case{
            .name = "overwritten_keeping_its_time_before_the_last_look",
            .change =
                [](const changed_file &c) {
                    overwrite_the_middle(c);
                    const timespec kept[2] = {c.as_made.st_atim, c.as_made.st_mtim};
                    for (int tries = 0; tries < 1000; ++tries) {
                        ASSERT_EQ(utimensat(AT_FDCWD, c.file.c_str(), kept, 0), 0);
                        const timespec now = status_of(c.file).st_ctim;
                        if (now.tv_sec != c.as_made.st_ctim.tv_sec || now.tv_nsec != c.as_made.st_ctim.tv_nsec) break;
                        usleep(1000);
                    }
                },
            .kept = &changed_file::overwritten,
            .check =
                [](const changed_file &c) { EXPECT_EQ(status_of(c.file).st_mtim.tv_sec, c.as_made.st_mtim.tv_sec); },
            .at_the_flush = true}),
    [](const auto &test) { return std::string(test.param.name); });

// A wrong file to fix with -b while strace holds the run at a rename.
class backup_held : public testing::Test {
protected:
    void SetUp() override {
        if (under_runner() || on_windows()) GTEST_SKIP() << "the run is held by strace, on Linux";
        if (!cli::on_path("strace")) GTEST_SKIP() << "strace is not installed to hold the run at its rename";
        write_file(file, wrong);
        inode = status_of(file).st_ino;
    }
    scratch space;
    const std::string file = space.at("R/a.pgm");
    const std::string wrong = test_images::pgm(small, wrong_field);
    ino_t inode = 0;
};

// A backup name taken while the copy waits at its rename, after the run
// looked: the file and its copy exchange names (renameat2(RENAME_EXCHANGE)), the backup's rename finds the
// name taken, and the names are traded back. The file is as it stood, and
// the other program's file under the backup name too.
TEST_F(backup_held, a_name_taken_at_the_rename_leaves_the_file_as_it_stood) {
    cli::run_options options;
    options.command = held_at("renameat,renameat2", space.at("pid"));
    options.args = {"-b", file};
    options.while_running = [&] {
        ASSERT_TRUE(in_call(space.at("pid"), {SYS_renameat, SYS_renameat2})) << "the run ended before its rename";
        write_file(file + "~", "theirs");
    };
    const auto result = cli::run("", options);
    EXPECT_EQ(checked_report(result), "failed\t" + file + "\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "sampflip-fix: " + file +
                              ": its backup name a.pgm~ is taken, and a backup is never written over; it is left as "
                              "it stands\n" +
                              count_of("1 failed"));
    EXPECT_TRUE(cli::read_file(file) == wrong);
    EXPECT_EQ(status_of(file).st_ino, inode);
    EXPECT_EQ(cli::read_file(file + "~"), "theirs");
    EXPECT_EQ(names_in(space.at("R")), (std::vector<std::string>{"a.pgm", "a.pgm~"}));
}

// An editor saves the file while its backup's rename waits, after
// renameat2(RENAME_EXCHANGE): it moves what is under the name, the copy, aside as its own
// backup, which takes the backup name, and writes its new file under the
// name. The run fails the file, and removes neither the editor's file nor
// the file as it was, which stays under the copy's temporary name.
TEST_F(backup_held, a_file_saved_in_place_at_the_backups_rename_is_kept_with_the_file_as_it_was) {
    cli::run_options options;
    options.command = held_at("renameat2", space.at("pid"), 2);
    options.args = {"-b", file};
    options.while_running = [&] {
        while (status_of(file).st_ino == inode) usleep(1000);
        ASSERT_TRUE(in_call(space.at("pid"), {SYS_renameat2})) << "the run ended before its backup's rename";
        ASSERT_EQ(std::rename(file.c_str(), (file + "~").c_str()), 0);
        write_file(file, "the editor's");
    };
    const auto result = cli::run("", options);
    EXPECT_EQ(checked_report(result), "failed\t" + file + "\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, testing::HasSubstr("another program put a file in its place meanwhile"));
    EXPECT_TRUE(cli::read_file(file) == "the editor's");
    EXPECT_TRUE(cli::read_file(file + "~") == test_images::pgm(small, right_field));
    const std::vector<std::string> names = names_in(space.at("R"));
    ASSERT_EQ(names.size(), 3U);
    EXPECT_THAT(names[1], testing::StartsWith("a.pgm.sampflip-fix-"));
    EXPECT_EQ(status_of(space.at("R/" + names[1])).st_ino, inode);
    EXPECT_TRUE(cli::read_file(space.at("R/" + names[1])) == wrong);
}

// A second fixer that puts its copy in place after this run opened the
// file, and lets go of it before this run takes its lock: the run finds
// another file under the name, and judges that one afresh, as it does after
// waiting for the lock. strace holds the run at its lock meanwhile.
TEST(replaced_before_its_lock, is_judged_afresh_not_failed_as_changed) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the run is held by strace, on Linux";
    if (!cli::on_path("strace")) GTEST_SKIP() << "strace is not installed to hold the run at its lock";
    scratch space;
    const std::string file = space.at("R/a.pgm");
    const std::string right = test_images::pgm(small, right_field);
    write_file(file, test_images::pgm(small, wrong_field));
    cli::run_options options;
    options.command = held_at("flock", space.at("pid"));
    options.args = {file};
    options.while_running = [&] {
        ASSERT_TRUE(in_call(space.at("pid"), {SYS_flock})) << "the run ended before its lock";
        write_file(space.at("R/theirs"), right);
        ASSERT_EQ(std::rename(space.at("R/theirs").c_str(), file.c_str()), 0);
    };
    expect_kept_as_the_other_left_it(cli::run("", options), space, file, right);
}

// Another program cuts a large file short after the run has judged it, and
// before its rewrite reads it again: strace holds the run at its lock
// meanwhile. That file fails, its copy removed and its bytes left as they
// stand, and the run goes on to the next.
TEST(cut_short_before_its_rewrite, fails_that_file_alone_and_leaves_it_as_it_stands) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the run is held by strace, on Linux";
    if (!cli::on_path("strace")) GTEST_SKIP() << "strace is not installed to hold the run at its lock";
    scratch space;
    const std::string file = space.at("R/a.pgm");
    const std::string next = space.at("R/b.pgm");
    const std::string wrong = test_images::pgm(large, wrong_field);
    write_file(file, wrong);
    write_file(next, test_images::pgm(small, wrong_field));
    cli::run_options options;
    options.command = held_at("flock", space.at("pid"));
    options.args = {file, next};
    options.while_running = [&] {
        ASSERT_TRUE(in_call(space.at("pid"), {SYS_flock})) << "the run ended before its lock";
        ASSERT_EQ(truncate(file.c_str(), static_cast<off_t>(wrong.size() / 2)), 0);
    };
    const auto result = cli::run("", options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(checked_report(result), "failed\t" + file + "\nflipped\t" + next + "\n");
    EXPECT_EQ(result.err, "sampflip-fix: " + file +
                              ": the file changed while it was being read; it is left as it stands\n" +
                              count_of("1 flipped, 1 failed"));
    EXPECT_TRUE(cli::read_file(file) == wrong.substr(0, wrong.size() / 2));
    EXPECT_TRUE(cli::read_file(next) == test_images::pgm(small, right_field));
    EXPECT_EQ(names_in(space.at("R")), (std::vector<std::string>{"a.pgm", "b.pgm"}));
}

TEST(ending_signals, remove_the_pending_copy_unless_the_caller_ignores_them) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the signals would reach the runner";
    const std::string wrong = test_images::pgm(large, wrong_field);
    struct signal_case {
        int signal;
        bool ignored;  // by the caller, so by the run too
    };
    std::vector<signal_case> cases;
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                             SIGPROF, SIGRTMIN + 1})
        cases.push_back({signal, false});
    cases.push_back({SIGUSR1, true});
    for (const signal_case &c : cases) {
        const int signal = c.signal;
        const bool ignored = c.ignored;
        scratch space;
        write_file(space.at("R/big.pgm"), wrong);
        // Inherited by the run, as a shell passes on what it ignores.
        struct sigaction inherited {
        }, before{};
        inherited.sa_handler = ignored ? SIG_IGN : SIG_DFL;
        ASSERT_EQ(sigaction(signal, &inherited, &before), 0);
        const auto result = fix_with_copy_pending(space, space.at("R"), {space.at("R/big.pgm")},
                                                  [&](pid_t pid) { ASSERT_EQ(kill(pid, signal), 0); });
        ASSERT_EQ(sigaction(signal, &before, nullptr), 0);
        EXPECT_EQ(names_in(space.at("R")), std::vector<std::string>{"big.pgm"}) << strsignal(signal);
        EXPECT_EQ(result.signal, ignored ? 0 : signal) << strsignal(signal);
        EXPECT_EQ(result.exit_status, ignored ? 0 : -1) << strsignal(signal);
    }
}

// An interrupt once the first line is out, as a user's Ctrl-C at the
// terminal comes: wine gives it to the program as Ctrl-C. The run stops at
// its next safe point and says so, each file replaced with its line.
TEST(interrupted_run, reports_every_file_it_replaced_and_what_stopped_it) {
    scratch space;
    std::vector<std::string> paths;
    const std::string wrong = test_images::pgm(small, wrong_field);
    for (int i = 100; i < 500; ++i) {
        paths.push_back(space.at("R/" + std::to_string(i) + ".pgm"));
        write_file(paths.back(), wrong);
    }
    const std::string report = space.at("report");
    const int output = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(output, 0);
    cli::run_options options;
    options.command = {"/bin/sh", "-c", "echo $$ > \"$0\" && exec \"$@\"", space.at("pid")};
    for (const std::string &word : fix_command()) options.command.push_back(word);
    options.args = {"-r", space.at("R")};
    options.output_fd = output;
    options.kill_signal = SIGINT;  // not inherited ignored
    options.while_running = [&] {
        std::string said;
        while (said.empty() || said.back() != '\n') said = cli::read_file(space.at("pid"));
        while (cli::read_file(report).find('\n') == std::string::npos) usleep(1000);
        ASSERT_EQ(kill(static_cast<pid_t>(std::stol(said)), SIGINT), 0);
    };
    const auto result = cli::run("", options);
    close(output);
    if (on_windows()) {
        EXPECT_EQ(result.exit_status, 0xC000013A & 0xFF) << "STATUS_CONTROL_C_EXIT, as Windows passes it on";
    } else {
        EXPECT_EQ(result.signal, SIGINT);
    }
    EXPECT_THAT(result.err,
                testing::MatchesRegex(std::string("(sampflip-fix: [0-9]+ flipped\n)?sampflip-fix: stopped by ") +
                                      (on_windows() ? "Ctrl-C" : "SIGINT") +
                                      "(; [0-9]+ files? whose new cop(y was|ies were) written w(as|ere) "
                                      "left as (it|they) w(as|ere))?; 1 of 1 path named was not "
                                      "finished\n"));
    const std::string right = test_images::pgm(small, right_field);
    std::vector<std::string> flipped;
    for (const std::string &path : paths)
        if (cli::read_file(path) == right) flipped.push_back("flipped\t" + path);
    // The count of the lines printed, before what stopped the run.
    if (!flipped.empty()) {
        EXPECT_THAT(result.err, testing::StartsWith(count_of(std::to_string(flipped.size()) + " flipped")));
    }
    std::vector<std::string> lines;
    std::istringstream split(cli::read_file(report));
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    EXPECT_EQ(lines, flipped);
    EXPECT_LT(flipped.size(), paths.size()) << "the run ended before the interrupt";
    EXPECT_EQ(names_in(space.at("R")).size(), paths.size()) << "a copy was left behind";
}

// A copy that could not be written, as the run tells it.
struct failed_copy {
    const char *stem;  // of the file's name, stem.pgm
    int rows;          // the image's height
    const char *reason;
};

// The run failed `copy`'s file in `folder`: the report says so, the message
// names the copy and why its write failed, the copy is removed and the file
// left `as_it_was`.
void expect_copy_failed(const cli::run_result &result, const std::string &folder, const failed_copy &copy,
                        const std::string &as_it_was) {
    const std::string name = std::string(copy.stem) + ".pgm";
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(checked_report(result), "failed\t" + folder + "/" + name + "\n");
    EXPECT_THAT(result.err,
                testing::MatchesRegex("sampflip-fix: " + folder + "/" + name + ": cannot write (row [0-9]+ of " +
                                      std::to_string(copy.rows) + " to )?its new copy " + copy.stem +
                                      "\\.pgm\\.sampflip-fix-[a-zA-Z0-9]{6}\\.tmp: " + copy.reason + "\n" +
                                      count_of("1 failed")));
    EXPECT_EQ(names_in(folder), std::vector<std::string>{name});
    EXPECT_TRUE(cli::read_file(folder + "/" + name) == as_it_was);
}

TEST(size_limit, fails_the_file_with_the_copy_named_and_removed) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the limit would bind the runner";
    scratch space;
    const std::string wrong = test_images::pgm(large, wrong_field);
    write_file(space.at("R/big.pgm"), wrong);
    // Not ignored by the caller: the run itself must not end of SIGXFSZ.
    struct sigaction inherited {
    }, before{};
    inherited.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGXFSZ, &inherited, &before), 0);
    cli::run_options options;
    options.command = {"/bin/sh", "-c", "ulimit -f 100 && exec \"$@\"", "sh", fix_command()[0]};
    options.args = {space.at("R/big.pgm")};
    const auto result = cli::run("", options);
    ASSERT_EQ(sigaction(SIGXFSZ, &before, nullptr), 0);
    expect_copy_failed(result, space.at("R"), {.stem = "big", .rows = 4096, .reason = "File too large"}, wrong);
}

// The C run time on Windows calls a write cut short by a full disk by other
// names.
TEST(full_disk, fails_the_file_with_the_copy_named_and_removed) {
    const cli::small_file_system disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const std::string wrong = test_images::pgm({600, 400, 1, 65535}, wrong_field);
    write_file(disk.at("R/a.pgm"), wrong);
    disk.fill(64 * 1024);
    const auto result = fix({disk.at("R/a.pgm")});
    expect_copy_failed(result, disk.at("R"), {.stem = "a", .rows = 400, .reason = "No space left on device"}, wrong);
}

// A raster whose first rows lean to flip goes to a copy as it is judged;
// where the copy cannot be written, a file whose whole is unsure is left so,
// as it needs no copy, and one that flips fails as above.
TEST(full_disk, leaves_a_file_that_needs_no_copy_whose_first_rows_lean_to_flip) {
    const cli::small_file_system disk;
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const test_images::shape narrow{300, 1500, 1, 65535};
    const std::string leaning = test_images::pgm(narrow, [](auto x, auto y, auto p) {
        const std::uint32_t value = right_field(x, y, p);
        return y < 450 ? (value & 0xff) << 8 | value >> 8 : value;
    });
    write_file(disk.at("R/a.pgm"), leaning);
    disk.fill(64 * 1024);
    const auto result = fix({disk.at("R/a.pgm")});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "unsure\t" + disk.at("R/a.pgm") + "\n");
    EXPECT_EQ(names_in(disk.at("R")), std::vector<std::string>{"a.pgm"});
    EXPECT_TRUE(cli::read_file(disk.at("R/a.pgm")) == leaning);
}

// Three wrong files, fixed in the order of their names.
std::vector<std::string> three_wrong_files(const scratch &space) {
    std::vector<std::string> paths;
    for (const char *name : {"a.pgm", "b.pgm", "c.pgm"}) {
        paths.push_back(space.at("R/") + name);
        write_file(paths.back(), test_images::pgm(small, wrong_field));
    }
    return paths;
}

// How many of `paths` hold the right image.
int fixed_among(const std::vector<std::string> &paths) {
    const std::string right = test_images::pgm(small, right_field);
    return static_cast<int>(std::count_if(paths.begin(), paths.end(),
                                          [&](const std::string &path) { return cli::read_file(path) == right; }));
}

// A batch holds each file, its copy and the copy's folder open, and each
// file of the batch before it its copy and folder, until the next flush:
// with one image per folder no copy shares a folder, and a batch sized for
// fewer descriptors runs out of them midway.
TEST(descriptor_limit, leaves_room_for_a_folder_for_each_copy) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the limit would bind the runner";
    if (!cli::on_path("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    scratch space;
    const std::string wrong = test_images::pgm(small, wrong_field);
    std::vector<std::string> paths;
    for (int i = 100; i < 220; ++i) {
        paths.push_back(space.at("R/" + std::to_string(i) + "/a.pgm"));
        write_file(paths.back(), wrong);
    }
    cli::run_options options;
    options.command = {"prlimit", "--nofile=200", "--", fix_command()[0]};
    options.args = {"-r", space.at("R")};
    const auto result = cli::run("", options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, count_of(std::to_string(paths.size()) + " flipped"));
    EXPECT_EQ(fixed_among(paths), static_cast<int>(paths.size()));
}

TEST(standard_output, that_is_full_stops_the_run_after_the_file_it_could_not_report) {
    scratch space;
    const auto paths = three_wrong_files(space);
    cli::run_options options;
    options.output = cli::output_target::dev_full;
    const auto result = fix({"-r", space.at("R")}, options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "sampflip-fix: cannot write the report to standard output: No space left on device; stopped before "
              "the next file\n");
    EXPECT_EQ(fixed_among(paths), 1);
}

// A caller that ignores SIGPIPE, as Windows has none: the report's write
// fails, and says why.
TEST(standard_output, whose_reader_has_gone_stops_the_run_after_the_file_it_could_not_report) {
    scratch space;
    const auto paths = three_wrong_files(space);
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    struct sigaction ignored {
    }, before{};
    ignored.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignored, &before), 0);
    cli::run_options options;
    options.output_fd = ends[1];
    const auto result = fix({"-r", space.at("R")}, options);
    ASSERT_EQ(sigaction(SIGPIPE, &before, nullptr), 0);
    close(ends[1]);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "sampflip-fix: cannot write the report to standard output: Broken pipe; stopped before the next file\n");
    EXPECT_EQ(fixed_among(paths), 1);
}

// Closed, standard input and output are taken by files that read and write
// nothing: no folder, image or copy of the run gets their numbers, and the
// report still fails as on a closed descriptor.
TEST(standard_descriptors, that_are_closed_are_taken_by_nothing_the_run_opens) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the runner opens files of its own";
    scratch space;
    const auto paths = three_wrong_files(space);
    const bool traced = cli::on_path("strace");
    cli::run_options options;
    options.output = cli::output_target::closed;
    options.command = {"/bin/sh", "-c", "exec \"$@\" <&-", "sh"};
    if (traced)
        options.command.insert(options.command.end(),
                               {"strace", "-qq", "-e", "trace=open,openat,creat", "-o", space.at("log")});
    options.command.push_back(fix_command()[0]);
    options.args = {"-r", space.at("R")};
    const auto result = cli::run("", options);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err,
              "sampflip-fix: cannot write the report to standard output: Bad file descriptor; stopped before "
              "the next file\n");
    EXPECT_EQ(fixed_among(paths), 1);
    if (!traced) GTEST_SKIP() << "strace is not installed, so what took descriptors 0 to 2 is not seen";
    // The run's own: its folder, its images and their copies. (The loader's
    // files come and go before the run starts.)
    static const std::regex standard(R"re(^open(at)?\(.*"([^"]*)".*= ([0-9]+)$)re");
    std::istringstream log(cli::read_file(space.at("log")));
    int taken_by_nothing = 0;
    for (std::string line; std::getline(log, line);) {
        std::smatch opened;
        if (!std::regex_search(line, opened, standard)) continue;
        const std::string name = opened[2];
        const bool standard_number = std::stoi(opened[3]) <= 2;
        if (name == "/dev/null" && standard_number) ++taken_by_nothing;
        const bool of_the_run = name == space.at("R") || name.find(".pgm") != std::string::npos;
        EXPECT_FALSE(of_the_run && standard_number) << line;
    }
    EXPECT_EQ(taken_by_nothing, 2) << "standard input and output, both closed";
}

// A fixer that owns none of the files here: the tests run as root, and the
// fix as user 4321, or the tests run as such a user already.
class unprivileged_fixer : public testing::Test {
protected:
    void SetUp() override {
        if (on_windows()) GTEST_SKIP() << "Windows has no owners and modes of this kind";
        if (geteuid() == 0 && !cli::on_path("setpriv")) GTEST_SKIP() << "setpriv is not installed";
        if (geteuid() == 0) {
            ASSERT_EQ(chmod(space_.at("").c_str(), 0711), 0);
            // A runner such as valgrind opens the program itself, which
            // another user cannot do in a build under a private folder.
            cli::run_options probe;
            probe.command = command();
            probe.args = {"--version"};
            const auto result = cli::run("", probe);
            if (result.exit_status != 0) GTEST_SKIP() << "the fix cannot run as another user here: " << result.err;
        }
    }
    // With `also_in`, the fixer is a member of that group too.
    [[nodiscard]] std::vector<std::string> command(const char *also_in = nullptr) const {
        std::vector<std::string> words;
        if (geteuid() == 0)
            words = {"setpriv", "--reuid=4321", "--regid=4321",
                     also_in != nullptr ? std::string("--groups=") + also_in : "--clear-groups"};
        for (const std::string &word : fix_command()) words.push_back(word);
        return words;
    }
    void give_to_fixer(const std::string &path) const {
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), 4321, 4321), 0);
        }
    }
    scratch space_;
};

// Where the folder cannot be read, and so not flushed, its file system is.
// The copies' data is flushed first, by the file system's first flush: when
// that fails, the file is left as it was; when the second fails, the rename
// is done, and is reported with a warning.
TEST_F(unprivileged_fixer, reports_a_file_flipped_in_a_folder_it_may_not_read) {
    const std::string file = space_.at("R/a.pgm");
    struct flush_case {
        const char *failing;  // which syncfs fails, as strace counts them
        const char *line;
        int status;
        std::string message;  // after "sampflip-fix: <file>: "
    };
    for (const flush_case &c :
         {flush_case{nullptr, "flipped", 0, ""},
          flush_case{"1", "failed", 1,
                     "cannot flush its new copy a\\.pgm\\.sampflip-fix-[a-zA-Z0-9]{6}\\.tmp to the "
                     "disk: Input/output error"},
          flush_case{"2", "flipped", 1,
                     "warning: its folder cannot be read, so cannot be flushed to the disk, nor its "
                     "file system: Input/output error; the rename may not survive a power loss"}}) {
        if (c.failing != nullptr && !cli::on_path("strace")) {
            GTEST_SKIP() << "strace is not installed to fail a flush";
        }
        const std::string wrong = test_images::pgm(small, wrong_field);
        write_file(file, wrong);
        give_to_fixer(file);
        give_to_fixer(space_.at("R"));
        ASSERT_EQ(chmod(space_.at("R").c_str(), 0300), 0);
        cli::run_options options;
        options.command = command();
        if (c.failing != nullptr)
            options.command.insert(options.command.begin(), {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                                             std::string("inject=syncfs:error=EIO:when=") + c.failing});
        options.args = {file};
        const auto result = cli::run("", options);
        ASSERT_EQ(chmod(space_.at("R").c_str(), 0700), 0);
        const bool failed = std::string(c.line) == "failed";
        EXPECT_EQ(checked_report(result), c.line + ("\t" + file) + "\n");
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_THAT(result.err,
                    testing::MatchesRegex((c.message.empty() ? "" : "sampflip-fix: " + file + ": " + c.message + "\n") +
                                          count_of(failed ? "1 failed" : "1 flipped")));
        EXPECT_TRUE(cli::read_file(file) == (failed ? wrong : test_images::pgm(small, right_field)));
        EXPECT_EQ(names_in(space_.at("R")), std::vector<std::string>{"a.pgm"});
    }
}

// In a sticky folder, a file of another owner cannot be renamed over: the
// dry run says so as the run does, with the same line and status. (Without
// --allow-chown, the file fails before, as another user's.)
TEST_F(unprivileged_fixer, foretells_in_a_dry_run_a_file_of_another_owner_in_a_sticky_folder) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner";
    const std::string file = space_.at("R/a.pgm");
    const std::string wrong = test_images::pgm(small, wrong_field);
    write_file(file, wrong);
    ASSERT_EQ(chmod(space_.at("R").c_str(), 01777), 0);
    ASSERT_EQ(chown(file.c_str(), 1234, 1234), 0);
    ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    for (const char *dry_run : {"-n", ""}) {
        cli::run_options options;
        options.command = command();
        options.args = {"--allow-chown", file};
        if (*dry_run != 0) options.args.insert(options.args.begin(), dry_run);
        const auto result = cli::run("", options);
        EXPECT_EQ(checked_report(result), "failed\t" + file + "\n") << dry_run;
        EXPECT_EQ(result.err, "sampflip-fix: " + file +
                                  ": cannot put its new copy in place: Operation not permitted\n" +
                                  count_of("1 failed"))
            << dry_run;
        EXPECT_EQ(result.exit_status, 1) << dry_run;
        EXPECT_TRUE(cli::read_file(file) == wrong);
        EXPECT_EQ(names_in(space_.at("R")), std::vector<std::string>{"a.pgm"});
    }
}

// An attribute that only a privileged process may give a file: the file
// fails, in a dry run too, with its bytes and attributes, and no copy stays.
TEST_F(unprivileged_fixer, fails_a_file_whose_attribute_it_may_not_give_the_copy) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file an attribute of the security namespace";
    const std::string file = space_.at("R/a.pgm");
    const std::string wrong = test_images::pgm(small, wrong_field);
    write_file(file, wrong);
    give_to_fixer(file);
    give_to_fixer(space_.at("R"));
    if (setxattr(file.c_str(), "security.sampflip-test", "kept", 4, 0) != 0)
        GTEST_SKIP() << "the file system of " << file << " keeps no such attribute: " << std::strerror(errno);
    for (const char *dry_run : {"-n", ""}) {
        cli::run_options options;
        options.command = command();
        options.args = {file};
        if (*dry_run != 0) options.args.insert(options.args.begin(), dry_run);
        const auto result = cli::run("", options);
        EXPECT_EQ(checked_report(result), "failed\t" + file + "\n") << dry_run;
        EXPECT_EQ(result.err, "sampflip-fix: " + file +
                                  ": cannot give its new copy the extended attribute security.sampflip-test: Operation "
                                  "not permitted\n" +
                                  count_of("1 failed"))
            << dry_run;
        EXPECT_EQ(result.exit_status, 1) << dry_run;
        EXPECT_TRUE(cli::read_file(file) == wrong);
        char value[8] = {};
        EXPECT_EQ(getxattr(file.c_str(), "security.sampflip-test", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
        EXPECT_EQ(names_in(space_.at("R")), std::vector<std::string>{"a.pgm"});
    }
}

// A file that its owner may only read: its ACL's owner entry, once given,
// leaves the copy's owner no right to give it user.* attributes.
TEST_F(unprivileged_fixer, keeps_the_acl_and_attributes_of_a_file_it_may_only_read) {
    const std::string file = space_.at("R/a.pgm");
    write_file(file, test_images::pgm(small, wrong_field));
    give_to_fixer(file);
    give_to_fixer(space_.at("R"));
    const std::string acl =
        acl_of({{owner_entry, 4}, {named_user, 4, 65534}, {group_entry, 4}, {mask_entry, 4}, {others_entry, 0}});
    if (setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0 ||
        setxattr(file.c_str(), "user.instrument", "scope7", 6, 0) != 0)
        GTEST_SKIP() << "the file system of " << file << " keeps no ACL or user.* attributes: " << std::strerror(errno);
    cli::run_options options;
    options.command = command();
    options.args = {file};
    const auto result = cli::run("", options);
    EXPECT_EQ(result.out, "flipped\t" + file + "\n") << result.err;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(cli::read_file(file) == test_images::pgm(small, right_field));
    const auto value_of = [&](const char *name) {
        std::string value(256, '\0');
        value.resize(static_cast<std::size_t>(std::max<ssize_t>(getxattr(file.c_str(), name, value.data(), 256), 0)));
        return value;
    };
    EXPECT_EQ(value_of("system.posix_acl_access"), acl);
    EXPECT_EQ(value_of("user.instrument"), "scope7");
    EXPECT_EQ(status_of(file).st_mode & 07777, 0440U);
}

// A file of a group that the fixer is not in, with --allow-chown: its copy
// takes the fixer's group, which must not gain the rights of the file's. A
// file whose group has none beyond everyone's is fixed; another fails, in a
// dry run too.
TEST_F(unprivileged_fixer, fails_a_file_whose_group_would_pass_its_rights_to_another) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner and group";
    struct group_case {
        mode_t mode;
        std::string acl;  // none when empty
        bool fixed;
        bool folder_gives_group = false;  // set-group-ID, of the file's group
    };
    const std::string right = test_images::pgm(small, right_field);
    const std::string wrong = test_images::pgm(small, wrong_field);
    for (const group_case &c : {
             group_case{0664, "", false},
             group_case{0644, "", true},
             group_case{0664, "", true, true},
             // The mask lets a named user write; the group itself reads, as
             // everyone does.
             group_case{
                 0664,
                 acl_of(
                     {{owner_entry, 6}, {named_user, 6, 65534}, {group_entry, 4}, {mask_entry, 6}, {others_entry, 4}}),
                 true},
             // The fixer reads it as a named user; the group reads too, and
             // others not at all.
             group_case{
                 0640,
                 acl_of(
                     {{owner_entry, 6}, {named_user, 4, 4321}, {group_entry, 4}, {mask_entry, 4}, {others_entry, 0}}),
                 false},
         }) {
        const std::string file = space_.at("R/a.pgm");
        write_file(file, wrong);
        ASSERT_EQ(chown(space_.at("R").c_str(), 0, c.folder_gives_group ? 5678 : 0), 0);
        ASSERT_EQ(chmod(space_.at("R").c_str(), c.folder_gives_group ? 02777 : 0777), 0);  // anyone may replace it
        ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        if (!c.acl.empty() && setxattr(file.c_str(), "system.posix_acl_access", c.acl.data(), c.acl.size(), 0) != 0)
            GTEST_SKIP() << "the file system of " << file << " keeps no ACL: " << std::strerror(errno);
        for (const char *dry_run : {"-n", ""}) {
            cli::run_options options;
            options.command = command();
            options.args = {"--allow-chown", file};
            if (*dry_run != 0) options.args.insert(options.args.begin(), dry_run);
            const auto result = cli::run("", options);
            const std::string line = !c.fixed ? "failed" : *dry_run != 0 ? "flip" : "flipped";
            EXPECT_EQ(checked_report(result), line + "\t" + file + "\n") << c.mode << dry_run;
            if (!c.fixed) {
                EXPECT_EQ(result.err, "sampflip-fix: " + file +
                                          ": cannot give its new copy the file's group, whose rights would go to "
                                          "another group: Operation not permitted\n" +
                                          count_of("1 failed"));
            }
            EXPECT_TRUE(cli::read_file(file) == (c.fixed && *dry_run == 0 ? right : wrong)) << c.mode << dry_run;
            const bool group_changed = c.fixed && *dry_run == 0 && !c.folder_gives_group;
            EXPECT_EQ(status_of(file).st_gid, group_changed ? 4321U : 5678U) << c.mode << dry_run;
            EXPECT_EQ(names_in(space_.at("R")), std::vector<std::string>{"a.pgm"});
        }
        ASSERT_EQ(unlink(file.c_str()), 0);
    }
}

// Another user's file, or the fixer's own of a group it is not in, in a
// folder that anyone may write: the fixer cannot keep its owner, or its
// group. Without --allow-chown the file fails as it stands, in a dry run
// too, with the sentence that names the option. With it, the file is fixed
// and keeps what it may: where the fixer is in the file's group it keeps
// that, and must, since a copy in a group of the fixer's own would give the
// group's rights to a group that never had them; where it cannot, the
// set-ID bits go, lest a program come to run as someone its owner never
// meant.
TEST_F(unprivileged_fixer, keeps_what_it_may_of_another_users_file) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner";
    struct owner_case {
        const char *name;
        uid_t owner;  // of the file; the fixer is 4321
        mode_t mode;
        const char *fixers_groups;  // besides its own
        const char *not_kept;       // "owner", "group" or "owner and group"
        gid_t group;                // after the fix with --allow-chown
        mode_t kept;
    };
    const std::string file = space_.at("R/a.pgm");
    const std::string wrong = test_images::pgm(small, wrong_field);
    for (const owner_case &c : {owner_case{"set-ID bits dropped", 1234, 06755, nullptr, "owner and group", 4321, 0755},
                                owner_case{"group kept", 1234, 0664, "5678", "owner", 5678, 0664},
                                owner_case{"own file of another group", 4321, 0644, nullptr, "group", 4321, 0644}}) {
        write_file(file, wrong);
        ASSERT_EQ(chmod(space_.at("R").c_str(), 0777), 0);  // anyone may replace the file
        ASSERT_EQ(chown(file.c_str(), c.owner, 5678), 0);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        cli::run_options options;
        options.command = command(c.fixers_groups);
        for (const char *dry_run : {"-n", "-b"}) {
            options.args = {dry_run, file};
            const auto refused = cli::run("", options);
            EXPECT_EQ(refused.exit_status, 1) << c.name << dry_run;
            EXPECT_EQ(checked_report(refused), "failed\t" + file + "\n") << c.name << dry_run;
            EXPECT_EQ(refused.err, "sampflip-fix: " + file + ": cannot give its new copy the file's " + c.not_kept +
                                       ", which the fix would change to the fixer's; it is left as it stands "
                                       "(--allow-chown fixes it anyway)\n" +
                                       count_of("1 failed"))
                << c.name << dry_run;
            EXPECT_TRUE(cli::read_file(file) == wrong) << c.name << dry_run;
            EXPECT_EQ(status_of(file).st_uid, c.owner) << c.name << dry_run;
            EXPECT_EQ(names_in(space_.at("R")), std::vector<std::string>{"a.pgm"}) << c.name << dry_run;
        }
        options.args = {"--allow-chown", file};
        const auto result = cli::run("", options);
        EXPECT_EQ(result.exit_status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.out, "flipped\t" + file + "\n") << c.name;
        EXPECT_TRUE(cli::read_file(file) == test_images::pgm(small, right_field)) << c.name;
        const struct stat status = status_of(file);
        EXPECT_EQ(status.st_uid, 4321U) << c.name;
        EXPECT_EQ(status.st_gid, c.group) << c.name;
        EXPECT_EQ(status.st_mode & 07777, c.kept) << c.name;
        ASSERT_EQ(unlink(file.c_str()), 0);
    }
}

}  // namespace
