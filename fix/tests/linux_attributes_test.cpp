// Linux's extended attributes under the rules: which of them a new copy
// takes (flistxattr, fgetxattr, fsetxattr), and whether the file still
// carries those when the look after renameat2(RENAME_EXCHANGE) asks.
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "system/calls.h"

namespace {

using sampflip::fix::system::attribute_values;
using sampflip::fix::system::real_calls;

// A file and a copy beside it, both open, in a folder of their own.
class attributes : public testing::Test {
protected:
    void SetUp() override {
        const char *dir = std::getenv("TMPDIR");
        folder_ = std::string(dir != nullptr ? dir : "/tmp") + "/sampflip-attributes-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder_.data()), nullptr);
        file = open((folder_ + "/a.pgm").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        copy = open((folder_ + "/copy").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        ASSERT_GE(copy, 0);
        if (fsetxattr(file, "user.a", "1", 1, 0) != 0) GTEST_SKIP() << "no user.* attributes here";
    }
    void TearDown() override {
        if (file >= 0) close(file);
        if (copy >= 0) close(copy);
        std::filesystem::remove_all(folder_);
    }

    int file = -1;
    int copy = -1;

private:
    std::string folder_;
};

// A hash or signature of the file's bytes would not match the copy's.
TEST_F(attributes, a_copy_takes_neither_security_ima_nor_security_evm) {
    if (geteuid() != 0) GTEST_SKIP() << "only root sets security.* attributes";
    for (const char *name : {"security.ima", "security.evm"})
        if (fsetxattr(file, name, "\x03\x02", 2, 0) != 0) GTEST_SKIP() << name << ": " << errno;
    EXPECT_EQ(real_calls().give_attributes(file, copy), (attribute_values{{"user.a", "1"}}));
    for (const char *name : {"security.ima", "security.evm"}) EXPECT_LT(fgetxattr(copy, name, nullptr, 0), 0) << name;
}

// Another program's change to them between the look and the exchange.
TEST_F(attributes, are_carried_only_as_the_copy_took_them) {
    struct row {
        const char *change;
        std::function<int(int)> made;  // 0, or what failed
        bool carried;
    };
    for (const row &r :
         {row{.change = "none", .made = [](int) { return 0; }, .carried = true},
          row{.change = "added", .made = [](int fd) { return fsetxattr(fd, "user.b", "2", 1, 0); }, .carried = false},
          row{.change = "changed", .made = [](int fd) { return fsetxattr(fd, "user.a", "2", 1, 0); }, .carried = false},
          row{.change = "removed", .made = [](int fd) { return fremovexattr(fd, "user.a"); }, .carried = false}}) {
        ASSERT_EQ(fsetxattr(file, "user.a", "1", 1, 0), 0);
        (void)fremovexattr(file, "user.b");
        const attribute_values given = real_calls().give_attributes(file, copy);
        ASSERT_EQ(r.made(file), 0) << r.change;
        EXPECT_EQ(real_calls().carries(file, given), r.carried) << r.change;
    }
}

}  // namespace
