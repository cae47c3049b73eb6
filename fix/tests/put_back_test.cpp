// The rules of putting a fix's backup back, driven through an in-memory
// folder: the order of the calls, the file or its backup changed before the
// look and between it and renameat2(RENAME_EXCHANGE), and a file system that
// cannot exchange names.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake_calls.h"
#include "fix_failure.h"
#include "replace/put_back.h"
#include "sentences.h"

namespace {

using sampflip::fix::fix_failure;
using sampflip::fix::testing::fake_calls;
namespace replace = sampflip::fix::replace;
namespace sentences = sampflip::fix::sentences;

// "a.pgm" as a fix left it, and "a.pgm~" as it was before, each as read.
struct scene {
    scene() { system.log.clear(); }

    // Runs `meddle` before the first call that starts with `call`, or fails
    // it with `error`.
    void at(const std::string &call, const std::function<void()> &meddle, int error = 0) {
        auto done = std::make_shared<bool>(false);
        system.before = [=](const std::string &made) {
            if (*done || !made.starts_with(call)) return 0;
            *done = true;
            if (meddle) meddle();
            return error;
        };
    }
    // The failure's sentence, or "" when the backup went back.
    std::string put_back() {
        try {
            replace::put_back(system, {.folder = fake_calls::folder,
                                       .name = "a.pgm",
                                       .as_read = system.state_of("a.pgm"),
                                       .backup = "a.pgm~",
                                       .backup_as_read = system.state_of("a.pgm~"),
                                       .aside = "a.pgm.aside"});
        } catch (const fix_failure &failure) {
            return failure.what();
        }
        return "";
    }

    fake_calls system;
    int fixed = system.make("a.pgm", "fixed");
    int before = system.make("a.pgm~", "before");
};

TEST(putting_back, exchanges_the_names_looks_again_and_removes_the_fixed_file) {
    scene s;
    EXPECT_EQ(s.put_back(), "");
    EXPECT_EQ(s.system.log, (std::vector<std::string>{
                                "lstat a.pgm", "lstat a.pgm~", "exchange a.pgm~ a.pgm", "lstat a.pgm", "lstat a.pgm~",
                                "rename_noreplace a.pgm~ a.pgm.aside", "lstat a.pgm.aside", "unlink a.pgm.aside"}));
    EXPECT_EQ(s.system.bytes_of("a.pgm"), "before");
    EXPECT_EQ(s.system.names(), std::vector<std::string>{"a.pgm"});
}

TEST(putting_back, renames_the_backup_over_the_file_where_names_cannot_be_exchanged) {
    scene s;
    s.at("exchange", nullptr, EINVAL);
    EXPECT_EQ(s.put_back(), "");
    EXPECT_EQ(s.system.bytes_of("a.pgm"), "before");
    EXPECT_EQ(s.system.names(), std::vector<std::string>{"a.pgm"});
}

// Another program's file put under the backup's name after the look that
// follows the exchange is never removed: only the fixed file as read, moved
// aside, is; where a rename cannot refuse to replace, by way of a link.
TEST(putting_back, removes_only_the_fixed_file_from_under_the_backups_name) {
    struct removal_case {
        const char *name;
        int noreplace_error;  // of renameat2(RENAME_NOREPLACE)
        bool meddle;          // save over the backup's name just before the move aside
        const char *left;     // under the backup's name, "" for none
    };
    for (const removal_case &c : std::vector<removal_case>{
             {.name = "renamed aside", .noreplace_error = 0, .meddle = false, .left = ""},
             {.name = "linked aside", .noreplace_error = EINVAL, .meddle = false, .left = ""},
             {.name = "theirs, renamed aside", .noreplace_error = 0, .meddle = true, .left = "theirs"},
             {.name = "theirs, linked aside", .noreplace_error = EINVAL, .meddle = true, .left = "theirs"},
         }) {
        scene s;
        s.at(
            "rename_noreplace",
            [&] {
                if (c.meddle) s.system.save_over("a.pgm~", "theirs");
            },
            c.noreplace_error);
        const std::string said = s.put_back();
        EXPECT_EQ(said.empty(), !c.meddle) << c.name << ": " << said;
        EXPECT_EQ(s.system.bytes_of("a.pgm"), "before") << c.name;
        const std::vector<std::string> names =
            *c.left != 0 ? std::vector<std::string>{"a.pgm", "a.pgm~"} : std::vector<std::string>{"a.pgm"};
        EXPECT_EQ(s.system.names(), names) << c.name;
        if (*c.left != 0) {
            EXPECT_EQ(s.system.bytes_of("a.pgm~"), c.left) << c.name;
        }
    }
}

// What another program may do to either while the backup goes back; both
// names then hold what that program left.
struct change_case {
    const char *name;
    std::function<void(fake_calls &)> change;
    const char *file = "fixed";
    const char *backup = "before";
};

void PrintTo(const change_case &c, std::ostream *os) { *os << c.name; }

class changed_pair : public testing::TestWithParam<change_case> {};

TEST_P(changed_pair, is_left_as_it_stands_when_changed_before_the_look) {
    scene s;
    s.at("lstat a.pgm", [&] { GetParam().change(s.system); });
    EXPECT_EQ(s.put_back(), sentences::changed_while_undone);
    EXPECT_EQ(s.system.bytes_of("a.pgm"), GetParam().file);
    EXPECT_EQ(s.system.bytes_of("a.pgm~"), GetParam().backup);
}

TEST_P(changed_pair, is_traded_back_when_changed_between_the_look_and_the_exchange) {
    scene s;
    s.at("exchange", [&] { GetParam().change(s.system); });
    EXPECT_EQ(s.put_back(), sentences::changed_while_undone);
    EXPECT_EQ(s.system.bytes_of("a.pgm"), GetParam().file);
    EXPECT_EQ(s.system.bytes_of("a.pgm~"), GetParam().backup);
}

INSTANTIATE_TEST_SUITE_P(by_another_program, changed_pair,
                         testing::Values(change_case{.name = "file_appended",
                                                     .change = [](fake_calls &s) { s.append("a.pgm", "+more"); },
                                                     .file = "fixed+more"},
                                         change_case{.name = "backup_appended",
                                                     .change = [](fake_calls &s) { s.append("a.pgm~", "+more"); },
                                                     .backup = "before+more"},
                                         change_case{.name = "file_saved_over",
                                                     .change = [](fake_calls &s) { s.save_over("a.pgm", "theirs"); },
                                                     .file = "theirs"},
                                         change_case{.name = "backup_saved_over",
                                                     .change = [](fake_calls &s) { s.save_over("a.pgm~", "theirs"); },
                                                     .backup = "theirs"},
                                         change_case{.name = "file_chmodded",
                                                     .change = [](fake_calls &s) { s.set_permissions("a.pgm", 0600); }},
                                         change_case{.name = "backup_linked",
                                                     .change = [](fake_calls &s) { s.add_name("a.pgm~", "b.pgm"); }}),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
