// An image is opened only when it is a regular file under its own name.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_access.h"
#include "fix_failure.h"

namespace {

using sampflip::fix::fix_failure;
using sampflip::fix::image_file;

TEST(image_file, refuses_a_fifo_at_once_and_a_symbolic_link) {
    const char *dir = std::getenv("TMPDIR");
    std::string folder = std::string(dir != nullptr ? dir : "/tmp") + "/sampflip-open-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    std::ofstream(folder + "/photo.pgm") << "P5\n1 1\n255\n\x01";
    ASSERT_EQ(mkfifo((folder + "/fifo.pgm").c_str(), 0644), 0);
    ASSERT_EQ(symlink("photo.pgm", (folder + "/link.pgm").c_str()), 0);
    // An open that waits for a writer to the FIFO ends the test here.
    alarm(10);
    for (const char *name : {"fifo.pgm", "link.pgm"})
        EXPECT_THROW(const image_file opened(folder + "/" + name), fix_failure) << name;
    alarm(0);
    EXPECT_NO_THROW(const image_file opened(folder + "/photo.pgm"));
    std::filesystem::remove_all(folder);
}

}  // namespace
