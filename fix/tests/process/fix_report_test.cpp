// The fields of the report's line after a file's name: each its own, apart
// by a tab, so that a reader that splits the line at tabs finds them.
#include <gtest/gtest.h>

#include <string>

#include "cli_runner.h"
#include "fix_runs.h"
#include "test_images.h"

namespace {

using namespace fix_runs;

TEST(report_fields, give_a_note_and_the_images_verdicts_apart) {
    const test_images::shape gray{64, 48, 1, 65535};
    // Every sample a multiple of 256: 8-bit data in either reading.
    const auto times_256 = [](auto x, auto y, auto) { return ((3 * x + 5 * y) % 256) * 256; };
    scratch space;
    const std::string file = space.at("two.pgm");
    write_file(file, test_images::pgm(gray, times_256) + test_images::pgm(gray, right_field));
    const auto result = fix({file});
    EXPECT_EQ(result.out, "unsure\t" + file +
                              "\tevery sample's low byte 0 in 1 of 2 images, which reads as 8-bit data either way"
                              "\timages: unsure keep\n");
}

// A file that flips is not among those left unsure, whatever one of its
// images holds: the dry run, which foretells it, gives no advice on it, and
// counts it among those to flip.
TEST(report_fields, count_no_file_to_flip_among_those_left_unsure) {
    const test_images::shape gray{64, 48, 1, 65535};
    const auto times_256 = [](auto x, auto y, auto) { return ((3 * x + 5 * y) % 256) * 256; };
    scratch space;
    const std::string file = space.at("two.pgm");
    write_file(file, test_images::pgm(gray, times_256) + test_images::pgm(gray, wrong_field));
    const auto result = fix({"-n", file});
    EXPECT_EQ(result.out, "flip\t" + file +
                              "\tevery sample's low byte 0 in 1 of 2 images, which reads as 8-bit data either way"
                              "\timages: unsure flip\n");
    EXPECT_EQ(result.err, "sampflip-fix: 1 flip\n");
}

// As many images as the line lists: each verdict, not their counts.
TEST(report_fields, list_the_verdict_of_each_image_up_to_sixteen) {
    const test_images::shape gray{64, 48, 1, 65535};
    std::string images;
    std::string verdicts = "images:";
    for (int i = 0; i < 16; ++i) {
        images += test_images::pgm(gray, right_field);
        verdicts += " keep";
    }
    scratch space;
    const std::string file = space.at("sixteen.pgm");
    write_file(file, images);
    EXPECT_EQ(fix({"-n", file}).out, "keep\t" + file + "\t" + verdicts + "\n");
}

}  // namespace
