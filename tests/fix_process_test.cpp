// sampflip-fix as one process among others: signals that end it, a limit on
// file size, its folder moved meanwhile, standard streams closed or full, and
// a fixer that does not own the files.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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
        EXPECT_EQ(result.out, "flipped\t" + space.at("R/a/1.pgm") + "\nfailed\t" + space.at("R/a/2.pgm") +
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

// A fixer that holds a file puts its copy in place before it lets go: a run
// that waited for it judges the file afresh, as the other fixer left it.
TEST(held_file, is_judged_again_once_the_fixer_that_holds_it_lets_go) {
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
        const bool waited = in_call(space.at("pid"), {SYS_flock});
        write_file(space.at("R/theirs"), right);
        EXPECT_EQ(std::rename(space.at("R/theirs").c_str(), file.c_str()), 0);
        EXPECT_EQ(close(holder), 0);
        ASSERT_TRUE(waited) << "the run did not wait for the lock";
    };
    const auto result = cli::run("", options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, "kept\t" + file + "\n");
    EXPECT_TRUE(cli::read_file(file) == right);
    EXPECT_EQ(names_in(space.at("R")), std::vector<std::string>{"a.pgm"});
}

// Another program that writes to the file, puts another in its place,
// gives it a second name or other permissions, after the last look before
// the rename: strace holds the run at its rename while that program does
// so. The file keeps that program's bytes and permissions, and its names
// stay one file.
TEST(changed_at_the_rename, keeps_the_other_programs_bytes) {
    if (under_runner() || on_windows()) GTEST_SKIP() << "the run is held by strace, on Linux";
    if (!cli::on_path("strace")) GTEST_SKIP() << "strace is not installed to hold the run at its rename";
    const std::string wrong = test_images::pgm(small, wrong_field);
    const std::string theirs = test_images::pgm(small, right_field) + "theirs";
    enum class change { appended, replaced, linked, chmodded };
    for (const change what : {change::appended, change::replaced, change::linked, change::chmodded}) {
        const bool replaced = what == change::replaced;
        scratch space;
        const std::string file = space.at("R/a.pgm");
        write_file(file, wrong);
        cli::run_options options;
        options.command = {"strace",
                           "-f",
                           "-qq",
                           "-o",
                           "/dev/null",
                           "-e",
                           "inject=renameat,renameat2:delay_enter=2000000:when=1",
                           "/bin/sh",
                           "-c",
                           "echo $$ > \"$0\" && exec \"$@\"",
                           space.at("pid")};
        for (const std::string &word : fix_command()) options.command.push_back(word);
        options.args = {file};
        options.while_running = [&] {
            ASSERT_TRUE(in_call(space.at("pid"), {SYS_renameat, SYS_renameat2})) << "the run ended before its rename";
            if (replaced) {
                write_file(space.at("R/theirs"), theirs);
                ASSERT_EQ(std::rename(space.at("R/theirs").c_str(), file.c_str()), 0);
            } else if (what == change::linked) {
                ASSERT_EQ(link(file.c_str(), space.at("R/b.pgm").c_str()), 0);
            } else if (what == change::chmodded) {
                ASSERT_EQ(chmod(file.c_str(), 0600), 0);
            } else {
                std::FILE *appending = std::fopen(file.c_str(), "ab");
                ASSERT_NE(appending, nullptr);
                ASSERT_GE(std::fputs("theirs", appending), 0);
                ASSERT_EQ(std::fclose(appending), 0);
            }
        };
        const auto result = cli::run("", options);
        EXPECT_EQ(result.out, "failed\t" + file + "\n") << static_cast<int>(what);
        EXPECT_EQ(result.exit_status, 1) << static_cast<int>(what);
        const std::string kept = what == change::appended ? wrong + "theirs" : replaced ? theirs : wrong;
        EXPECT_TRUE(cli::read_file(file) == kept) << static_cast<int>(what);
        if (what == change::chmodded) {
            EXPECT_EQ(status_of(file).st_mode & 07777, 0600u);
        }
        if (what == change::linked) {
            EXPECT_EQ(status_of(file).st_ino, status_of(space.at("R/b.pgm")).st_ino);
            EXPECT_EQ(names_in(space.at("R")), (std::vector<std::string>{"a.pgm", "b.pgm"}));
        } else {
            EXPECT_EQ(names_in(space.at("R")), std::vector<std::string>{"a.pgm"}) << static_cast<int>(what);
        }
    }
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
                testing::MatchesRegex(std::string("sampflip-fix: stopped by ") + (on_windows() ? "Ctrl-C" : "SIGINT") +
                                      "(; [0-9]+ files? whose new cop(y was|ies were) written w(as|ere) "
                                      "left as (it|they) w(as|ere))?; 1 of 1 path named was not "
                                      "finished\n"));
    const std::string right = test_images::pgm(small, right_field);
    std::vector<std::string> flipped;
    for (const std::string &path : paths)
        if (cli::read_file(path) == right) flipped.push_back("flipped\t" + path);
    std::vector<std::string> lines;
    std::istringstream split(cli::read_file(report));
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    EXPECT_EQ(lines, flipped);
    EXPECT_LT(flipped.size(), paths.size()) << "the run ended before the interrupt";
    EXPECT_EQ(names_in(space.at("R")).size(), paths.size()) << "a copy was left behind";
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
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_THAT(result.err, testing::MatchesRegex("sampflip-fix: " + space.at("R/big.pgm") +
                                                  ": cannot write (row [0-9]+ of 4096 to )?its new copy "
                                                  "big\\.pgm\\.sampflip-fix-[a-zA-Z0-9]{6}\\.tmp: File too large\n"));
    EXPECT_EQ(names_in(space.at("R")), std::vector<std::string>{"big.pgm"});
    EXPECT_TRUE(cli::read_file(space.at("R/big.pgm")) == wrong);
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
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "failed\t" + disk.at("R/a.pgm") + "\n");
    EXPECT_THAT(result.err, testing::MatchesRegex("sampflip-fix: " + disk.at("R/a.pgm") +
                                                  ": cannot write (row [0-9]+ of 400 to )?its new copy "
                                                  "a\\.pgm\\.sampflip-fix-[a-zA-Z0-9]{6}\\.tmp: No space left on "
                                                  "device\n"));
    EXPECT_EQ(names_in(disk.at("R")), std::vector<std::string>{"a.pgm"});
    EXPECT_TRUE(cli::read_file(disk.at("R/a.pgm")) == wrong);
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
    EXPECT_EQ(result.err, "");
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
    [[nodiscard]] std::vector<std::string> command() const {
        std::vector<std::string> words;
        if (geteuid() == 0) words = {"setpriv", "--reuid=4321", "--regid=4321", "--clear-groups"};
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
        EXPECT_EQ(result.out, c.line + ("\t" + file) + "\n");
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_THAT(result.err,
                    testing::MatchesRegex(c.message.empty() ? "" : "sampflip-fix: " + file + ": " + c.message + "\n"));
        const bool failed = std::string(c.line) == "failed";
        EXPECT_TRUE(cli::read_file(file) == (failed ? wrong : test_images::pgm(small, right_field)));
        EXPECT_EQ(names_in(space_.at("R")), std::vector<std::string>{"a.pgm"});
    }
}

// In a sticky folder, a file of another owner cannot be renamed over: the
// dry run says so as the run does, with the same line and status.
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
        options.args = {file};
        if (*dry_run != 0) options.args.insert(options.args.begin(), dry_run);
        const auto result = cli::run("", options);
        EXPECT_EQ(result.out, "failed\t" + file + "\n") << dry_run;
        EXPECT_EQ(result.err, "sampflip-fix: " + file + ": cannot put its new copy in place: Operation not permitted\n")
            << dry_run;
        EXPECT_EQ(result.exit_status, 1) << dry_run;
        EXPECT_TRUE(cli::read_file(file) == wrong);
        EXPECT_EQ(names_in(space_.at("R")), std::vector<std::string>{"a.pgm"});
    }
}

TEST_F(unprivileged_fixer, drops_the_set_id_bits_of_a_file_whose_owner_it_cannot_keep) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner";
    const std::string file = space_.at("R/a.pgm");
    write_file(file, test_images::pgm(small, wrong_field));
    ASSERT_EQ(chmod(space_.at("R").c_str(), 0777), 0);  // anyone may replace the file
    ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(file.c_str(), 06755), 0);
    cli::run_options options;
    options.command = command();
    options.args = {file};
    const auto result = cli::run("", options);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_TRUE(cli::read_file(file) == test_images::pgm(small, right_field));
    const struct stat status = status_of(file);
    EXPECT_EQ(status.st_uid, 4321U);
    EXPECT_EQ(status.st_mode & 07777, 0755U);
}

}  // namespace
