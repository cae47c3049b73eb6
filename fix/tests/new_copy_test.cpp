// A new copy takes a file's place only while the file is as it was read.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "file_access.h"
#include "fix_failure.h"

namespace {

using namespace sampflip::fix;

class new_copy_test : public testing::Test {
protected:
    void SetUp() override {
        const char *dir = std::getenv("TMPDIR");
        folder_ = std::string(dir != nullptr ? dir : "/tmp") + "/sampflip-copy-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder_.data()), nullptr);
        path_ = folder_ + "/photo.pgm";
        write(path_, "old bytes");
        ASSERT_EQ(chmod(path_.c_str(), 0604), 0);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    static void write(const std::string &path, const std::string &bytes, std::ios::openmode mode = std::ios::trunc) {
        std::ofstream(path, std::ios::binary | mode) << bytes;
    }
    // The names in the folder: the original alone, once a copy is placed or dropped.
    [[nodiscard]] std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(folder_))
            found.push_back(entry.path().filename().string());
        return found;
    }
    static std::string read(const std::string &path) {
        std::ostringstream bytes;
        bytes << std::ifstream(path, std::ios::binary).rdbuf();
        return bytes.str();
    }
    // Writes "new bytes" as the copy, changes the original with `meddle`,
    // and tries to put the copy in place. `before_state` acts once the
    // original is open, before its state is taken.
    void replace_after(const std::function<void()> &meddle, const std::function<void()> &before_state = {}) {
        image_file original(path_);
        ASSERT_TRUE(original.lock());
        if (before_state) before_state();
        const file_state as_read = original.state();
        new_copy copy(path_);
        (void)std::fputs("new bytes", copy.stream());
        EXPECT_EQ(copy.finish(original), 9U);
        std::vector<bool> renamed;
        EXPECT_EQ(new_copy::make_durable({&copy}, {}, renamed), std::vector<std::string>(1));
        meddle();
        copy.put_in_place(original, as_read);
        EXPECT_EQ(new_copy::make_renames_durable({&copy}), std::vector<std::string>(1));
    }

    std::string folder_;
    std::string path_;
};

TEST_F(new_copy_test, takes_the_place_of_an_unchanged_file_with_its_permissions) {
    replace_after([] {});
    EXPECT_EQ(read(path_), "new bytes");
    struct stat status {};
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604U);
    EXPECT_EQ(names(), std::vector<std::string>{"photo.pgm"});
}

struct meddling {
    const char *how;
    std::function<void()> meddle;
    std::function<void()> before_state = {};
};

TEST_F(new_copy_test, leaves_a_file_that_another_program_wrote_to_meanwhile) {
    const auto other_renamed_over_it = [this] {
        write(path_ + ".other", "other bytes");
        ASSERT_EQ(std::rename((path_ + ".other").c_str(), path_.c_str()), 0);
    };
    for (const auto &[how, meddle, before_state] : std::initializer_list<meddling>{
             {"appended", [this] { write(path_, " and more", std::ios::app); }},
             // Only the change time tells; the clock must have moved on since the write.
             {"permissions changed",
              [this] {
                  struct stat before {};
                  struct stat after {};
                  ASSERT_EQ(stat(path_.c_str(), &before), 0);
                  do {
                      ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
                      ASSERT_EQ(stat(path_.c_str(), &after), 0);
                  } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                           after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
              }},
             // The original as read is untouched since: only its name tells.
             {"its name taken before it was read", [] {}, other_renamed_over_it},
             {"replaced by a rename", other_renamed_over_it},
         }) {
        write(path_, "old bytes");
        EXPECT_THROW(replace_after(meddle, before_state), fix_failure) << how;
        EXPECT_NE(read(path_), "new bytes") << how;
        EXPECT_EQ(names(), std::vector<std::string>{"photo.pgm"}) << how;
    }
    EXPECT_EQ(read(path_), "other bytes");
}

TEST(temporary_name, says_what_it_is_beside_the_original_and_fits_a_file_system) {
    EXPECT_EQ(temporary_name("photos/a.pgm", "Ab12Cd"), "photos/a.pgm.sampflip-fix-Ab12Cd.tmp");
    const std::string long_name(250, 'x');
    const std::string made = temporary_name("photos/" + long_name, "Ab12Cd");
    EXPECT_LE(made.size() - 7, 255U);
    EXPECT_EQ(made.substr(0, 9), "photos/xx");
#ifndef _WIN32
    // A backslash is part of a name here, which is cut all the same.
    EXPECT_LE(temporary_name(std::string(100, 'x') + "\\" + std::string(150, 'y'), "Ab12Cd").size(), 255U);
#endif
}

}  // namespace
