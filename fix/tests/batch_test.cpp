// The batch's order of flushes, renames and lines, driven through a
// stand-in for the system: each copy is flushed before its rename, each
// rename made durable before its line, the first file goes alone, and a
// stop at any step reports every file renamed and no other.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "batch.h"
#include "file_access.h"
#include "fix_failure.h"
#include "report.h"

namespace {

using namespace sampflip::fix;

// Logs each call, and before it each line the report has printed since.
class fake_disk final : public batch_disk {
public:
    explicit fake_disk(std::FILE *out) : out_(out) {}

    std::size_t most = 3;
    bool flushes_renames = true;
    std::set<std::string> changed;   // files whose rename fails
    std::size_t stop_at = SIZE_MAX;  // the call from which a signal has asked the run to stop
    std::vector<std::string> log;
    bool held = false;                        // signals held back
    std::vector<std::string> renamed_unheld;  // files renamed while a signal could come

    void note(const std::string &call) {
        lines_printed();
        log.push_back(call);
    }
    void lines_printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string all;
        for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_)) all += static_cast<char>(c);
        std::istringstream lines(all.substr(std::min(all.size(), read_)));
        read_ = all.size();
        for (std::string line; std::getline(lines, line);) log.push_back("print " + line);
    }

    std::vector<std::string> make_durable(const std::vector<written_fix *> &copies,
                                          const std::vector<written_fix *> &placed,
                                          std::vector<bool> &renamed) override {
        for (const written_fix *fix : copies) note("flush " + fix->shown);
        renamed.assign(placed.size(), flushes_renames && !copies.empty());
        for (std::size_t i = 0; i < placed.size(); ++i)
            if (renamed[i]) note("rename durable " + placed[i]->shown);
        return std::vector<std::string>(copies.size());
    }
    void put_in_place(written_fix &fix) override {
        note("rename " + fix.shown);
        if (!held) renamed_unheld.push_back(fix.shown);
        if (changed.contains(fix.shown)) throw fix_failure("another program changed it");
    }
    std::vector<std::string> make_renames_durable(const std::vector<written_fix *> &placed) override {
        for (const written_fix *fix : placed) note("rename durable " + fix->shown);
        return std::vector<std::string>(placed.size());
    }
    std::size_t most_at_once() override { return most; }
    bool flushes_renames_with_copies() override { return flushes_renames; }
    void hold_signals() override { held = true; }
    void release_signals() override { held = false; }
    int stop_signal() override { return log.size() >= stop_at ? SIGTERM : 0; }

private:
    std::FILE *out_;
    std::size_t read_ = 0;
};

struct outcome {
    std::vector<std::string> log;
    bool stopped = false;
    std::size_t added = 0;
    std::size_t left = 0;
};

// Runs the files through a batch as the walk and main do: each added and
// the batch completed when full, the rest at the end; a stop between files
// or in the batch ends the run.
outcome run_files(const std::vector<std::string> &names, fake_disk &disk, run_report &report) {
    fix_batch batch(report, disk);
    outcome result;
    try {
        for (const std::string &name : names) {
            if (disk.stop_signal() != 0) throw run_stopped{};
            written_fix fix;
            fix.shown = name;
            fix.size = 1;
            batch.add(std::move(fix));
            ++result.added;
            (void)batch.complete_if_full();
        }
        (void)batch.complete();
    } catch (const run_stopped &) {
        result.stopped = true;
        result.left = batch.complete_stopped_run();
    }
    disk.lines_printed();
    result.log = disk.log;
    return result;
}

std::size_t place_of(const std::vector<std::string> &log, const std::string &entry) {
    return static_cast<std::size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
}

const std::vector<std::string> seven = {"a", "b", "c", "d", "e", "f", "g"};

struct order_case {
    const char *name;
    std::size_t most;
    bool flushes_renames;
};

void PrintTo(const order_case &c, std::ostream *os) { *os << c.name; }

class batch_order : public testing::TestWithParam<order_case> {};

// The copy flushed, then renamed, then the rename made durable, then the
// line printed: at every moment a line names only a file whose new bytes
// and name would survive a power loss.
TEST_P(batch_order, flushes_each_copy_before_its_rename_and_its_rename_before_its_line) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::tmpfile(), &std::fclose);
    ASSERT_NE(out, nullptr);
    run_report report(out.get(), stderr);
    fake_disk disk(out.get());
    disk.most = GetParam().most;
    disk.flushes_renames = GetParam().flushes_renames;
    const outcome result = run_files(seven, disk, report);
    for (const std::string &name : seven) {
        const std::size_t flushed = place_of(result.log, "flush " + name);
        const std::size_t renamed = place_of(result.log, "rename " + name);
        const std::size_t durable = place_of(result.log, "rename durable " + name);
        const std::size_t printed = place_of(result.log, "print flipped\t" + name);
        EXPECT_LT(flushed, renamed) << name;
        EXPECT_LT(renamed, durable) << name;
        EXPECT_LT(durable, printed) << name;
        EXPECT_LT(printed, result.log.size()) << name;
    }
    // The first file goes alone: until a line is out, a run that cannot
    // print fixes one file, not a batch.
    EXPECT_LT(place_of(result.log, "print flipped\ta"), place_of(result.log, "flush b"));
    // A second signal amid an exchange would remove the file as read, which
    // the temporary name then holds.
    EXPECT_EQ(disk.renamed_unheld, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    where_the_system, batch_order,
    testing::Values(order_case{.name = "flushes_renames_with_the_next_batch", .most = 3, .flushes_renames = true},
                    order_case{.name = "flushes_each_batchs_folders", .most = 3, .flushes_renames = false},
                    order_case{.name = "takes_one_file_at_a_time", .most = 1, .flushes_renames = true}),
    [](const auto &test) { return std::string(test.param.name); });

// Where the next batch's flush makes the renames durable, a batch's lines
// wait for it: printed after it, before that batch's renames.
TEST(batch_order, prints_a_batchs_lines_once_the_next_batchs_flush_has_made_its_renames_durable) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::tmpfile(), &std::fclose);
    ASSERT_NE(out, nullptr);
    run_report report(out.get(), stderr);
    fake_disk disk(out.get());
    const outcome result = run_files(seven, disk, report);
    EXPECT_LT(place_of(result.log, "flush g"), place_of(result.log, "print flipped\tb"));
    EXPECT_LT(place_of(result.log, "print flipped\td"), place_of(result.log, "rename e"));
}

TEST(batch_order, reports_a_file_whose_rename_fails_in_its_place_among_the_lines) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::tmpfile(), &std::fclose);
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> err(std::tmpfile(), &std::fclose);
    ASSERT_NE(out, nullptr);
    run_report report(out.get(), err.get());
    fake_disk disk(out.get());
    disk.changed = {"c"};
    const outcome result = run_files(seven, disk, report);
    std::vector<std::string> lines;
    for (const std::string &entry : result.log)
        if (entry.starts_with("print ")) lines.push_back(entry.substr(6));
    EXPECT_EQ(lines, (std::vector<std::string>{"flipped\ta", "flipped\tb", "failed\tc\tanother program changed it",
                                               "flipped\td", "flipped\te", "flipped\tf", "flipped\tg"}));
    EXPECT_EQ(place_of(result.log, "rename durable c"), result.log.size());
}

// A stop at each step of the run: every file renamed is reported, once its
// rename is durable, and no other; the copies written and not renamed are
// counted, for the sentence that says what the run left undone.
TEST(batch_stop, at_each_step_reports_every_file_renamed_and_counts_the_copies_left) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::tmpfile(), &std::fclose);
    ASSERT_NE(out, nullptr);
    std::size_t steps = 0;
    {
        run_report report(out.get(), stderr);
        fake_disk disk(out.get());
        steps = run_files(seven, disk, report).log.size();
    }
    std::size_t stopped_with_copies_left = 0;
    for (std::size_t stop_at = 0; stop_at <= steps; ++stop_at) {
        const std::unique_ptr<std::FILE, decltype(&std::fclose)> stopped_out(std::tmpfile(), &std::fclose);
        run_report report(stopped_out.get(), stderr);
        fake_disk disk(stopped_out.get());
        disk.stop_at = stop_at;
        const outcome result = run_files(seven, disk, report);
        std::set<std::string> renamed;
        std::set<std::string> printed;
        for (const std::string &entry : result.log) {
            if (entry.starts_with("rename ") && !entry.starts_with("rename durable ")) renamed.insert(entry.substr(7));
            if (entry.starts_with("print flipped\t")) printed.insert(entry.substr(14));
        }
        EXPECT_EQ(printed, renamed) << "stopped at step " << stop_at;
        for (const std::string &name : renamed)
            EXPECT_LT(place_of(result.log, "rename durable " + name), place_of(result.log, "print flipped\t" + name))
                << name << ", stopped at step " << stop_at;
        if (result.stopped) {
            EXPECT_EQ(result.left, result.added - renamed.size()) << "stopped at step " << stop_at;
            stopped_with_copies_left += result.left != 0 ? 1 : 0;
        }
    }
    EXPECT_GT(stopped_with_copies_left, 0U);
}

}  // namespace
