// The two-step stop as the POSIX layer carries it out, each case in a child
// process of its own: the first signal asks the run to stop, a second (or
// SIGPIPE) ends it at once and removes the copies recorded for removal.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_access.h"
#include "replace/batch_limits.h"
#include "replace/stop_rule.h"
#include "system/calls.h"

namespace {

namespace fix = sampflip::fix;
namespace replace = sampflip::fix::replace;

TEST(stop_rule, asks_first_and_ends_on_a_second_signal_or_a_lost_reader) {
    struct row {
        bool asked_before;
        bool reader_gone;
        replace::on_signal step;
    };
    for (const row r : {row{.asked_before = false, .reader_gone = false, .step = replace::on_signal::ask_to_stop},
                        row{.asked_before = true, .reader_gone = false, .step = replace::on_signal::end_now},
                        row{.asked_before = false, .reader_gone = true, .step = replace::on_signal::end_now},
                        row{.asked_before = true, .reader_gone = true, .step = replace::on_signal::end_now}})
        EXPECT_EQ(replace::step_for(r.asked_before, r.reader_gone), r.step) << r.asked_before << r.reader_gone;
}

// A folder with one file in it, which the child records as a copy that a
// signal must remove.
class stop : public testing::Test {
protected:
    void SetUp() override {
        // The child is a fork that shares this folder; no thread is running.
        GTEST_FLAG_SET(death_test_style, "fast");
        const char *dir = std::getenv("TMPDIR");
        folder_ = std::string(dir != nullptr ? dir : "/tmp") + "/sampflip-stop-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder_.data()), nullptr);
        std::ofstream(folder_ + "/copy.tmp") << "new";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // In the child: catches the signals, and records the copy.
    void catch_and_record() const {
        fix::stop_on_signals();
        const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        if (folder < 0 || fix::system::real_calls().hold_for_removal(folder, "copy.tmp") < 0) std::_Exit(3);
    }
    [[nodiscard]] bool copy_left() const { return std::filesystem::exists(folder_ + "/copy.tmp"); }

    std::string folder_;
};

TEST_F(stop, the_first_signal_asks_and_the_second_ends_the_run_removing_the_copy) {
    EXPECT_EXIT(
        {
            catch_and_record();
            (void)raise(SIGTERM);
            if (fix::stop_signal() != SIGTERM || fix::stop_signal_name() != "SIGTERM" || !copy_left()) std::_Exit(4);
            (void)raise(SIGINT);
            std::_Exit(5);
        },
        testing::KilledBySignal(SIGINT), "");
    EXPECT_FALSE(copy_left());
}

TEST_F(stop, a_lost_reader_ends_the_run_at_once_removing_the_copy) {
    EXPECT_EXIT(
        {
            catch_and_record();
            (void)raise(SIGPIPE);
            std::_Exit(5);
        },
        testing::KilledBySignal(SIGPIPE), "");
    EXPECT_FALSE(copy_left());
}

// The run's calls go on after the first signal, so that a write of the
// report cut short by it loses no line.
TEST_F(stop, restarts_the_calls_that_the_first_signal_cuts_short) {
    EXPECT_EXIT(
        {
            catch_and_record();
            struct sigaction action {};
            (void)sigaction(SIGTERM, nullptr, &action);
            std::_Exit((action.sa_flags & SA_RESTART) != 0 ? 0 : 6);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(stop, holds_signals_back_while_names_are_exchanged) {
    EXPECT_EXIT(
        {
            catch_and_record();
            fix::hold_signals();
            (void)raise(SIGTERM);
            if (fix::stop_signal() != 0) std::_Exit(4);
            fix::release_signals();
            if (fix::stop_signal() != SIGTERM || !copy_left()) std::_Exit(6);
            (void)raise(SIGINT);
            std::_Exit(5);
        },
        testing::KilledBySignal(SIGINT), "");
    EXPECT_FALSE(copy_left());
}

// A name let go of holds what is no longer a copy (the file as read, kept
// as a backup): a second signal leaves it, and its slot serves the next
// copy, past as many as the record holds.
TEST_F(stop, leaves_a_name_let_go_of_and_takes_its_slot_again) {
    EXPECT_EXIT(
        {
            fix::stop_on_signals();
            const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
            auto &calls = fix::system::real_calls();
            for (std::size_t i = 0; i <= replace::most_copies; ++i) {
                const int slot = calls.hold_for_removal(folder, "copy.tmp");
                if (slot < 0) std::_Exit(3);
                calls.let_go_of_removal(slot);
            }
            (void)raise(SIGTERM);
            (void)raise(SIGINT);
            std::_Exit(5);
        },
        testing::KilledBySignal(SIGINT), "");
    EXPECT_TRUE(copy_left());
}

TEST_F(stop, leaves_a_signal_that_the_caller_ignores_ignored) {
    EXPECT_EXIT(
        {
            (void)std::signal(SIGHUP, SIG_IGN);
            catch_and_record();
            (void)raise(SIGHUP);
            std::_Exit(fix::stop_signal() == 0 && copy_left() ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
