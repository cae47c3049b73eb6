// What a new copy takes from its file and in which order, the group rule,
// the lock's wait and the batch's limits, through a stand-in for the system.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_calls.h"
#include "fix_failure.h"
#include "replace/batch_limits.h"
#include "replace/copy_attributes.h"
#include "replace/group_rule.h"
#include "replace/lock_wait.h"
#include "sentences.h"

namespace {

using sampflip::fix::file_state;
using sampflip::fix::fix_failure;
using sampflip::fix::testing::fake_calls;
namespace replace = sampflip::fix::replace;
namespace sentences = sampflip::fix::sentences;

// An ACL of user::rw-, group::`group`, mask::`mask`, other::r--, as Linux
// keeps it: a version, then entries of tag, rights and ID.
std::string acl_with(unsigned group, unsigned mask) {
    // Four version bytes, then four entries of eight bytes each: a two-byte tag, two-byte rights
    // and a four-byte ID. That makes 36 bytes in all. The length argument keeps the zero bytes, at
    // which a constructor given only the literal would stop.
    std::string acl("\x02\0\0\0", 4);
    // Each tag and each set of rights goes in as a single byte, so `group` and `mask` must fit in
    // eight bits. They become the rights of the second and third entries.
    for (const auto &[tag, rights] : {std::pair{0x01U, 6U}, {0x04U, group}, {0x10U, mask}, {0x20U, 4U}}) {
        acl += static_cast<char>(tag);
        acl += '\0';
        acl += static_cast<char>(rights);
        acl += std::string("\0\xff\xff\xff\xff", 5);
    }
    return acl;
}

struct take_case {
    const char *name;
    std::uint32_t permissions;  // the file's
    std::string acl;            // the file's, or none
    bool owner_settable;        // fchown(owner, group) succeeds
    bool group_settable;        // fchown(-1, group) succeeds
    // Compared with what() of the thrown fix_failure. Non-empty values point into the
    // namespace-scope strings below, which live as long as the suite.
    const char *failure;        // or "" when the copy takes it all
    // Checked only when `failure` is empty; rows that fail leave it 0 and it is never read.
    std::uint32_t mode;         // the copy's, when it does
    bool allow_chown = true;    // --allow-chown
    bool keep_times = false;    // -k
};

// Lets gtest show a failing row by its name rather than by its bytes.
void PrintTo(const take_case &c, std::ostream *os) { *os << c.name; }

class copy_takes : public testing::TestWithParam<take_case> {};

// Owner and group, then the attributes (the ACL last, which the stand-in
// keeps as given), then the mode, whose group bits are the ACL's mask, then
// with -k the times, after every other change.
TEST_P(copy_takes, owner_then_attributes_then_mode) {
    const take_case &c = GetParam();
    fake_calls system;
    sampflip::fix::system::attribute_values attributes = {{"user.a", "1"}};
    // The ACL goes after user.a, so the list the copy must end with has it last.
    if (!c.acl.empty()) attributes.emplace_back(replace::acl_attribute, c.acl);
    const int original = system.make("a.pgm", "old", attributes);
    // The owner and group are set to 1234 and 5678, apart from the 1000 that make gives, so every
    // row has to change hands with fchown.
    file_state wanted = system.state_of("a.pgm");
    wanted.permissions = c.permissions;
    wanted.owner = 1234;
    wanted.group = 5678;
    wanted.accessed_ns = 111;
    wanted.modified_ns = 222;
    const int copy = system.make("copy", "new");
    const file_state made = system.state_of("copy");
    // The hook matches the exact log lines of set_owner, so only these two fchown forms can fail;
    // every other call goes on.
    system.before = [&](const std::string &call) {
        if (call == "fchown 1234 5678") return c.owner_settable ? 0 : EPERM;
        if (call == "fchown -1 5678") return c.group_settable ? 0 : EPERM;
        return 0;
    };
    std::string failure;
    try {
        EXPECT_EQ(replace::give_what_the_copy_takes(system, copy, made, original, wanted, "its new copy copy",
                                                    {.keep_times = c.keep_times, .allow_chown = c.allow_chown}),
                  attributes);
    } catch (const fix_failure &failed) {
        failure = failed.what();
    }
    // Stays "" when nothing was thrown, which must match a row that expects the copy to take it
    // all.
    EXPECT_EQ(failure, c.failure);
    // The full owner-and-group change is always tried first.
    std::vector<std::string> expected{"fchown 1234 5678"};
    // When it is refused, the group alone is tried next.
    if (!c.owner_settable) expected.emplace_back("fchown -1 5678");
    // A copy that would change hands fails before anything more is given.
    if (c.owner_settable || c.allow_chown) expected.emplace_back("give attributes");
    // In neither_where_the_group_holds_more, "give attributes" is logged but no fchmod. The group
    // rule is therefore judged after the attributes are given and before the mode is set.
    if (failure.empty()) expected.push_back("fchmod " + std::to_string(c.mode));
    if (failure.empty() && c.keep_times) expected.emplace_back("futimens 111 222");
    EXPECT_EQ(system.log, expected);
    if (failure.empty() && c.keep_times) {
        EXPECT_EQ(system.state_of("copy").modified_ns, 222);
        EXPECT_EQ(system.state_of("copy").accessed_ns, 111);
    }
}

// The EPERM text matches the error the hook returns. These are built before the instantiation
// below, which holds c_str() pointers into them.
const std::string group_failure = std::string(sentences::group_not_given) + ": " + std::strerror(EPERM);
const std::string owner_failure = replace::owner_not_given(false, true);
const std::string owner_and_group_failure = replace::owner_not_given(false, false);

// Worked modes: group_alone turns 06754 into 0754 by dropping 06000. 0664 fails where 0644 passes,
// because rw for the group is more than r for others. acl_with(6, 6) gives the group 6 within a
// mask of 6, which is more than the 4 that others have, so it fails. acl_with(4, 6) gives 4
// against 4, so it passes, and 0664 keeps the mask's 6 as its group bits. Each case is named after
// its `name`.
INSTANTIATE_TEST_SUITE_P(by_what_the_process_may_set, copy_takes,
                         testing::Values(take_case{.name = "owner_and_group",
                                                   .permissions = 06754,
                                                   .acl = "",
                                                   .owner_settable = true,
                                                   .group_settable = true,
                                                   .failure = "",
                                                   .mode = 06754},
                                         // The set-user-ID and set-group-ID bits go only with the owner.
                                         take_case{.name = "group_alone",
                                                   .permissions = 06754,
                                                   .acl = "",
                                                   .owner_settable = false,
                                                   .group_settable = true,
                                                   .failure = "",
                                                   .mode = 0754},
                                         // A group that holds no more than others lose nothing.
                                         take_case{.name = "neither_where_the_group_holds_no_more",
                                                   .permissions = 0644,
                                                   .acl = "",
                                                   .owner_settable = false,
                                                   .group_settable = false,
                                                   .failure = "",
                                                   .mode = 0644},
                                         take_case{.name = "neither_where_the_group_holds_more",
                                                   .permissions = 0664,
                                                   .acl = "",
                                                   .owner_settable = false,
                                                   .group_settable = false,
                                                   .failure = group_failure.c_str(),
                                                   .mode = 0},
                                         // With an ACL the group's rights are its entry within the mask.
                                         take_case{.name = "neither_where_the_acl_gives_the_group_more",
                                                   .permissions = 0664,
                                                   .acl = acl_with(6, 6),
                                                   .owner_settable = false,
                                                   .group_settable = false,
                                                   .failure = group_failure.c_str(),
                                                   .mode = 0},
                                         take_case{.name = "neither_where_the_acl_gives_the_group_no_more",
                                                   .permissions = 0664,
                                                   .acl = acl_with(4, 6),
                                                   .owner_settable = false,
                                                   .group_settable = false,
                                                   .failure = "",
                                                   .mode = 0664},
                                         // Without --allow-chown, a copy that cannot take the owner, or
                                         // the group, fails the file whatever the group's rights.
                                         take_case{.name = "owner_not_given_without_allow_chown",
                                                   .permissions = 0644,
                                                   .acl = "",
                                                   .owner_settable = false,
                                                   .group_settable = true,
                                                   .failure = owner_failure.c_str(),
                                                   .mode = 0,
                                                   .allow_chown = false},
                                         take_case{.name = "neither_given_without_allow_chown",
                                                   .permissions = 0644,
                                                   .acl = "",
                                                   .owner_settable = false,
                                                   .group_settable = false,
                                                   .failure = owner_and_group_failure.c_str(),
                                                   .mode = 0,
                                                   .allow_chown = false},
                                         take_case{.name = "times_last_with_keep_times",
                                                   .permissions = 0640,
                                                   .acl = "",
                                                   .owner_settable = true,
                                                   .group_settable = true,
                                                   .failure = "",
                                                   .mode = 0640,
                                                   .allow_chown = false,
                                                   .keep_times = true}),
                         [](const auto &test) { return std::string(test.param.name); });

// A set-group-ID folder gives a new file its own group: the file's only
// where the two groups are one.
TEST(group_rule, takes_the_group_from_a_set_group_id_folder_only_where_it_is_the_files) {
    // A folder's mode and group, and whether the rule should hand its group to the file.
    struct row {
        std::uint32_t folder_permissions;
        std::uint32_t folder_group;
        bool gives;
    };
    // Only the group of `file` is set; the rule is given nothing else.
    file_state file;
    file.group = 50;
    // The rows are: the 02000 bit with the file's group, the 02000 bit with another group, and the
    // file's group without the bit.
    for (const row r : {row{.folder_permissions = 02775, .folder_group = 50, .gives = true},
                        row{.folder_permissions = 02775, .folder_group = 60, .gives = false},
                        row{.folder_permissions = 0775, .folder_group = 50, .gives = false}}) {
        file_state folder;
        folder.permissions = r.folder_permissions;
        folder.group = r.folder_group;
        // The message prints in decimal, so 02775 shows as 1533.
        EXPECT_EQ(replace::folder_gives_group(folder, file), r.gives) << r.folder_permissions << " " << r.folder_group;
    }
}

TEST(batch_limits, leave_room_for_five_descriptors_a_copy_beside_those_kept_free) {
    struct row {
        std::uint64_t open_files;
        std::size_t copies;
    };
    // At least one copy is allowed even with no files, and 1024 is the cap, reached at
    // open_files_wanted. In between, the count grows by about one per five descriptors: from 57 to
    // 1024 is 967 more descriptors for 193 more copies.
    for (const row r :
         {row{.open_files = 0, .copies = 1}, row{.open_files = 37, .copies = 1}, row{.open_files = 57, .copies = 5},
          row{.open_files = 1024, .copies = 198}, row{.open_files = replace::open_files_wanted, .copies = 1024},
          row{.open_files = 1'000'000, .copies = 1024}})
        EXPECT_EQ(replace::copies_within(r.open_files), r.copies) << r.open_files;
}

// A lock that another fixer has: tried again after pauses that grow to a
// bound, with a look at whether the run was asked to stop before each.
TEST(lock_wait, pauses_up_to_a_bound_and_looks_for_a_stop_before_each_pause) {
    // Each try, stop check and pause appends to `steps`, so their order can be compared whole.
    std::vector<std::string> steps;
    int tries = 0;
    const bool locked = replace::wait_for_lock(
        [&] {
            steps.emplace_back("try");
            // The first nine tries are refused and the tenth succeeds.
            return ++tries < 10 ? EWOULDBLOCK : 0;
        },
        [&] { steps.emplace_back("stop?"); }, [&](unsigned pause_us) { steps.push_back(std::to_string(pause_us)); });
    EXPECT_TRUE(locked);
    std::vector<std::string> expected;
    // The pauses double from 1000 µs to 32000, then stay at 50000 because doubling would give
    // 64000. There are nine pauses, one after each refusal.
    for (const char *pause : {"1000", "2000", "4000", "8000", "16000", "32000", "50000", "50000", "50000"})
        expected.insert(expected.end(), {"try", "stop?", pause});
    // The successful try ends the wait with no stop check and no pause after it.
    expected.emplace_back("try");
    EXPECT_EQ(steps, expected);
}

// Thrown by the stop check. It is a type of its own, so EXPECT_THROW accepts only this ending.
struct stopped {};

TEST(lock_wait, ends_when_the_run_is_asked_to_stop) {
    int tries = 0;
    const auto held = [&] {
        // A guard: a wait that ignored the stop ends the test instead of running on.
        if (++tries > 10) throw std::runtime_error("the wait went on past the stop");
        return EWOULDBLOCK;
    };
    const auto stop_at_the_third = [&] {
        // Stops at the check that follows the third refused try.
        if (tries == 3) throw stopped{};
    };
    EXPECT_THROW(replace::wait_for_lock(held, stop_at_the_third, [](unsigned) {}), stopped);
    // Three tries mean the stop was let through with no further try after it.
    EXPECT_EQ(tries, 3);
}

TEST(lock_wait, tells_a_system_without_locks_and_fails_on_another_error) {
    const auto never = [] {};
    const auto no_pause = [](unsigned) {};
    // Both errors mean the system has no locks: the wait returns false rather than throwing.
    for (const int error : {EOPNOTSUPP, ENOLCK})
        EXPECT_FALSE(replace::wait_for_lock([&] { return error; }, never, no_pause)) << error;
    int tries = 0;
    // EINTR is tried again, so the second try locks and the wait returns true.
    EXPECT_TRUE(replace::wait_for_lock([&] { return ++tries == 1 ? EINTR : 0; }, never, no_pause));
    // Any other error, here EIO, ends the wait with a fix_failure.
    EXPECT_THROW(replace::wait_for_lock([] { return EIO; }, never, no_pause), fix_failure);
}

}  // namespace
