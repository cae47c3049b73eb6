// The rules of putting a copy in its file's place, driven through an
// in-memory folder: the order of the calls, a file changed at each step
// before and after renameat2(RENAME_EXCHANGE), the trade back, a backup
// name taken at its rename, and file systems that cannot exchange names or
// refuse to replace one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fake_calls.h"
#include "file_access.h"
#include "fix_failure.h"
#include "replace/put_in_place.h"
#include "sentences.h"

namespace {

using sampflip::fix::backup_taken;
using sampflip::fix::file_state;
using sampflip::fix::fix_failure;
using sampflip::fix::testing::fake_calls;
namespace replace = sampflip::fix::replace;
namespace sentences = sampflip::fix::sentences;

const std::string copy_name = "a.pgm.sampflip-fix-Ab12Cd.tmp";

// A file "a.pgm" as read, with an attribute, and its copy written beside
// it, recorded among the copies a signal removes.
struct scene {
    scene() {
        copy.pending = system.hold_for_removal(fake_calls::folder, copy_name);
        system.log.clear();
    }

    // Runs `meddle` before the `nth` call that starts with `call`, or fails
    // that call with `error`.
    void at(const std::string &call, const std::function<void()> &meddle, int error = 0, int nth = 1) {
        auto previous = system.before;
        auto seen = std::make_shared<int>(0);
        system.before = [=](const std::string &made) {
            if (made.starts_with(call) && ++*seen == nth) {
                if (meddle) meddle();
                if (error != 0) return error;
            }
            return previous ? previous(made) : 0;
        };
    }
    // The failure's sentence, or "" when the copy went in place.
    std::string put(const std::string &suffix = "") {
        copy.backup_suffix = suffix;
        try {
            replace::put_in_place(system, copy, original, as_read, given);
        } catch (const fix_failure &failure) {
            return failure.what();
        }
        return "";
    }
    [[nodiscard]] std::size_t place_in_log(const std::string &call) const {
        return static_cast<std::size_t>(std::find(system.log.begin(), system.log.end(), call) - system.log.begin());
    }
    [[nodiscard]] bool called(const std::string &call) const { return place_in_log(call) < system.log.size(); }
    // The copy is under the temporary name, not put in place, and a signal
    // would remove it: as any copy that did not go in place.
    void expect_copy_left_to_remove() const {
        EXPECT_EQ(system.bytes_of(copy_name), "new");
        EXPECT_FALSE(copy.placed);
        EXPECT_GE(copy.pending, 0);
        EXPECT_TRUE(system.held_for_removal().contains(copy_name));
    }
    // What the temporary name holds must stay: neither a signal nor the
    // copy's end may remove it.
    void expect_kept_under_the_temporary_name(const std::string &bytes) const {
        EXPECT_EQ(system.bytes_of(copy_name), bytes);
        EXPECT_TRUE(copy.placed);
        EXPECT_EQ(copy.pending, -1);
        EXPECT_FALSE(system.held_for_removal().contains(copy_name));
    }

    fake_calls system;
    int original = system.make("a.pgm", "old", {{"user.a", "1"}});
    file_state as_read = system.state_of("a.pgm");
    sampflip::fix::system::attribute_values given = {{"user.a", "1"}};
    replace::copy_beside copy{.folder = fake_calls::folder,
                              .name = "a.pgm",
                              .temporary = copy_name,
                              .backup_suffix = "",
                              .copy = system.make(copy_name, "new"),
                              .described = "its new copy " + copy_name,
                              .placed = false,
                              .pending = -1};
};

TEST(replacing, exchanges_the_names_looks_again_and_removes_the_file_as_read) {
    scene s;
    EXPECT_EQ(s.put(), "");
    EXPECT_EQ(s.system.log,
              (std::vector<std::string>{"lstat a.pgm", "exchange " + copy_name + " a.pgm", "lstat " + copy_name,
                                        "carries", "let go " + copy_name, "unlink " + copy_name}));
    EXPECT_EQ(s.system.bytes_of("a.pgm"), "new");
    EXPECT_EQ(s.system.names(), std::vector<std::string>{"a.pgm"});
    EXPECT_TRUE(s.copy.placed);
    EXPECT_TRUE(s.system.held_for_removal().empty());
}

// What another program may do to the file while its copy waits, and what
// the file's name holds then.
struct change_case {
    const char *name;
    std::function<void(fake_calls &)> change;
    const char *kept = "old";
};

void PrintTo(const change_case &c, std::ostream *os) { *os << c.name; }

class changed_file : public testing::TestWithParam<change_case> {};

// Before the look: the file fails as it stands, and nothing is renamed.
TEST_P(changed_file, is_left_as_it_stands_when_changed_before_the_look) {
    scene s;
    GetParam().change(s.system);
    EXPECT_EQ(s.put(), sentences::changed_meanwhile);
    EXPECT_FALSE(s.called("exchange " + copy_name + " a.pgm"));
    EXPECT_EQ(s.system.bytes_of("a.pgm"), GetParam().kept);
    s.expect_copy_left_to_remove();
}

// Between the look and the exchange: the look after the exchange finds it,
// and the names are traded back, the changed file under its name again.
TEST_P(changed_file, is_traded_back_when_changed_after_the_look) {
    scene s;
    s.at("exchange", [&] { GetParam().change(s.system); });
    EXPECT_EQ(s.put(), sentences::changed_meanwhile);
    EXPECT_EQ(std::count_if(s.system.log.begin(), s.system.log.end(),
                            [](const std::string &call) { return call.starts_with("exchange"); }),
              2);
    EXPECT_EQ(s.system.bytes_of("a.pgm"), GetParam().kept);
    s.expect_copy_left_to_remove();
}

INSTANTIATE_TEST_SUITE_P(
    by_another_program, changed_file,
    testing::Values(change_case{.name = "appended",
                                .change = [](fake_calls &s) { s.append("a.pgm", "+more"); },
                                .kept = "old+more"},
                    change_case{.name = "chmodded", .change = [](fake_calls &s) { s.set_permissions("a.pgm", 0600); }},
                    change_case{.name = "chowned", .change = [](fake_calls &s) { s.set_owner_of("a.pgm", 1234); }},
                    change_case{.name = "linked", .change = [](fake_calls &s) { s.add_name("a.pgm", "b.pgm"); }},
                    change_case{.name = "attribute_added",
                                .change = [](fake_calls &s) { s.set_attribute("a.pgm", "user.theirs", "1"); }},
                    change_case{.name = "attribute_changed",
                                .change = [](fake_calls &s) { s.set_attribute("a.pgm", "user.a", "2"); }},
                    change_case{.name = "attribute_removed",
                                .change = [](fake_calls &s) { s.remove_attribute("a.pgm", "user.a"); }},
                    change_case{.name = "saved_over",
                                .change = [](fake_calls &s) { s.save_over("a.pgm", "theirs"); },
                                .kept = "theirs"}),
    [](const auto &test) { return std::string(test.param.name); });

// A file saved under the name after the exchange, before the trade back:
// theirs stays, and the file as read, appended bytes included, is kept
// under the temporary name, which the message names.
TEST(replacing, keeps_a_file_saved_over_the_copy_and_the_file_as_read_beside_it) {
    scene s;
    s.at("exchange", [&] { s.system.append("a.pgm", "+more"); });
    s.at("lstat " + copy_name, [&] { s.system.save_over("a.pgm", "theirs"); });
    const std::string said = s.put();
    EXPECT_NE(said.find("which stays there; its bytes as they were are in its new copy " + copy_name),
              std::string::npos)
        << said;
    EXPECT_EQ(s.system.bytes_of("a.pgm"), "theirs");
    s.expect_kept_under_the_temporary_name("old+more");
}

// Saved under the name between the trade back's look and its exchange: the
// file as read is back, and theirs, now under the temporary name, stays.
TEST(replacing, keeps_a_file_saved_over_the_copy_amid_the_trade_back) {
    scene s;
    s.at("exchange", [&] { s.system.append("a.pgm", "+more"); });
    s.at(
        "exchange", [&] { s.system.save_over("a.pgm", "theirs"); }, 0, 2);
    const std::string said = s.put();
    EXPECT_NE(said.find("which is now in its new copy " + copy_name), std::string::npos) << said;
    EXPECT_EQ(s.system.bytes_of("a.pgm"), "old+more");
    s.expect_kept_under_the_temporary_name("theirs");
}

TEST(replacing, gives_the_file_as_read_the_backup_name_once_no_signal_would_remove_it) {
    scene s;
    EXPECT_EQ(s.put("~"), "");
    EXPECT_LT(s.place_in_log("let go " + copy_name), s.place_in_log("rename_noreplace " + copy_name + " a.pgm~"));
    EXPECT_EQ(s.system.bytes_of("a.pgm"), "new");
    EXPECT_EQ(s.system.bytes_of("a.pgm~"), "old");
    EXPECT_EQ(s.system.state_of("a.pgm~").inode, s.as_read.inode);
    EXPECT_EQ(s.system.names(), (std::vector<std::string>{"a.pgm", "a.pgm~"}));
}

// A backup name taken by another program, found at whichever step: the
// file stands as it was, theirs keeps the name, and the copy goes.
TEST(replacing, leaves_the_file_as_it_stood_where_the_backup_name_is_taken) {
    struct row {
        const char *when;
        const char *failed_call;  // fails with `error`, or "" for none
        int error;
        bool taken_before;  // else taken as the backup is renamed
    };
    for (const row r : {row{.when = "at_its_rename", .failed_call = "", .error = 0, .taken_before = false},
                        row{.when = "at_its_link_without_rename_noreplace",
                        .failed_call = "rename_noreplace",
                        .error = EINVAL,
                        .taken_before = true},
                        row{.when = "before_the_rename_without_an_exchange",
                        .failed_call = "exchange",
                        .error = ENOSYS,
                        .taken_before = true}}) {
        scene s;
        if (r.taken_before) (void)s.system.make("a.pgm~", "theirs");
        if (r.error != 0) s.at(r.failed_call, {}, r.error);
        if (!r.taken_before) s.at("rename_noreplace", [&] { (void)s.system.make("a.pgm~", "theirs"); });
        EXPECT_EQ(s.put("~"), backup_taken("a.pgm~")) << r.when;
        EXPECT_FALSE(s.called("rename " + copy_name + " a.pgm")) << r.when;
        EXPECT_EQ(s.system.bytes_of("a.pgm"), "old") << r.when;
        EXPECT_EQ(s.system.bytes_of("a.pgm~"), "theirs") << r.when;
        s.expect_copy_left_to_remove();
    }
}

// A file system that cannot refuse to replace in a rename: the backup is a
// link, and the temporary name goes, so that the backup has one name.
TEST(replacing, links_the_backup_where_a_rename_cannot_refuse_to_replace) {
    for (const int error : {EINVAL, ENOSYS, EOPNOTSUPP}) {
        scene s;
        s.at("rename_noreplace", {}, error);
        EXPECT_EQ(s.put("~"), "") << error;
        EXPECT_EQ(s.system.bytes_of("a.pgm"), "new") << error;
        EXPECT_EQ(s.system.bytes_of("a.pgm~"), "old") << error;
        EXPECT_EQ(s.system.state_of("a.pgm~").links, 1U) << error;
        EXPECT_EQ(s.system.names(), (std::vector<std::string>{"a.pgm", "a.pgm~"})) << error;
    }
}

// A file system that cannot exchange names: a rename over the file, and
// with -b a link to it made before, so that the backup holds it as read.
TEST(replacing, renames_over_the_file_where_names_cannot_be_exchanged) {
    scene s;
    s.at("exchange", {}, EINVAL);
    EXPECT_EQ(s.put(), "");
    EXPECT_EQ(s.system.bytes_of("a.pgm"), "new");
    EXPECT_EQ(s.system.names(), std::vector<std::string>{"a.pgm"});
    EXPECT_TRUE(s.copy.placed);
    EXPECT_TRUE(s.system.held_for_removal().empty());
}

TEST(replacing, links_the_backup_before_the_rename_where_names_cannot_be_exchanged) {
    scene s;
    s.at("exchange", {}, EINVAL);
    EXPECT_EQ(s.put("~"), "");
    EXPECT_LT(s.place_in_log("link a.pgm a.pgm~"), s.place_in_log("rename " + copy_name + " a.pgm"));
    EXPECT_EQ(s.system.bytes_of("a.pgm"), "new");
    EXPECT_EQ(s.system.bytes_of("a.pgm~"), "old");
    EXPECT_EQ(s.system.names(), (std::vector<std::string>{"a.pgm", "a.pgm~"}));
}

TEST(replacing, takes_the_backup_link_away_again_when_the_rename_fails) {
    scene s;
    s.at("exchange", {}, EINVAL);
    s.at("rename " + copy_name, {}, EIO);
    EXPECT_EQ(s.put("~"), std::string(sentences::cannot_put_in_place) + ": " + std::strerror(EIO));
    EXPECT_EQ(s.system.bytes_of("a.pgm"), "old");
    EXPECT_FALSE(s.system.has("a.pgm~"));
    s.expect_copy_left_to_remove();
}

TEST(replacing, fails_without_a_rename_when_the_exchange_fails_otherwise) {
    scene s;
    s.at("exchange", {}, EACCES);
    EXPECT_EQ(s.put(), std::string(sentences::cannot_put_in_place) + ": " + std::strerror(EACCES));
    EXPECT_EQ(s.system.bytes_of("a.pgm"), "old");
    s.expect_copy_left_to_remove();
}

}  // namespace
