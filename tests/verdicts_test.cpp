// Every verdict is the one that weighing every sample gives: generated files,
// judged by sampflip-guess and by sampflip-fix's dry run, against a judge of
// this test's own that follows the documented rule sample by sample. Images
// converted in part, strips of tiles from both orders, a banner over narrow
// content, rows wrong only where a sampler of rows would look, files of
// several images; then the fix itself, whose bytes must be those of the
// judge's verdicts, and which leaves a file it began to write as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "fix_runs.h"
#include "test_images.h"

namespace {

using namespace test_images;
using namespace fix_runs;

std::uint32_t swap_bytes(std::uint32_t value) { return ((value & 0xff) << 8) | (value >> 8); }

// One image of a file: its samples, and how it is written.
struct image {
    shape size;
    field samples;
    bool plain = false;

    [[nodiscard]] std::string bytes() const {
        if (plain) return test_images::plain(size.planes == 3 ? "P3" : "P2", size, samples);
        return size.planes == 1 ? pgm(size, samples) : pam(size, "RGB", samples);
    }
};

// The rule of doc/guess.md, over every sample: each against its neighbour of
// the same plane to the left and above, as stored and with its bytes
// swapped.
std::string judged(const image &im) {
    const shape &s = im.size;
    if (s.maxval < 256) return "keep";
    const std::vector<std::uint32_t> v = samples_of(s, im.samples);
    const auto at = [&](std::uint32_t x, std::uint32_t y, std::uint32_t p) {
        return v[(y * s.cols + x) * s.planes + p];
    };
    std::uint64_t stored = 0, swapped = 0, differing = 0, equal = 0, over_stored = 0, over_swapped = 0;
    std::uint32_t bits = 0;
    const auto pair = [&](std::uint32_t a, std::uint32_t b) {
        stored += a > b ? a - b : b - a;
        const std::uint32_t sa = swap_bytes(a), sb = swap_bytes(b);
        swapped += sa > sb ? sa - sb : sb - sa;
        differing += a != b ? 1U : 0U;
    };
    for (std::uint32_t y = 0; y < s.rows; ++y)
        for (std::uint32_t x = 0; x < s.cols; ++x)
            for (std::uint32_t p = 0; p < s.planes; ++p) {
                const std::uint32_t a = at(x, y, p);
                bits |= a;
                equal += (a >> 8) == (a & 0xff) ? 1U : 0U;
                over_stored += a > s.maxval ? 1U : 0U;
                over_swapped += swap_bytes(a) > s.maxval ? 1U : 0U;
                if (x > 0) pair(a, at(x - 1, y, p));
                if (y > 0) pair(a, at(x, y - 1, p));
            }
    if (equal == v.size()) return "keep";
    std::string distances = "unsure";
    if (differing >= 1000 && stored >= 4 * swapped) distances = "flip";
    if (differing >= 1000 && swapped >= 4 * stored) distances = "keep";
    if (over_stored > 0 && over_swapped > 0) return "unsure";
    if (over_stored > 0 || over_swapped > 0) {
        const std::string maxval = over_stored > 0 ? "flip" : "keep";
        return distances != "unsure" && distances != maxval ? "unsure" : maxval;
    }
    if ((bits & 0xff) == 0 || (bits & 0xff00) == 0) return "unsure";
    return distances;
}

// A smooth field whose every tile of `tile` rows is a picture of its own.
field tiles(std::uint32_t tile) {
    return [tile](std::uint32_t x, std::uint32_t y, std::uint32_t p) {
        return natural(x + 977 * (y / tile), y % tile + 131 * (y / tile), p);
    };
}

// `f` with the rows for which `wrong` holds in the other order.
field rows_swapped(field f, std::function<bool(std::uint32_t)> wrong) {
    return [f, wrong](std::uint32_t x, std::uint32_t y, std::uint32_t p) {
        const std::uint32_t value = f(x, y, p);
        return wrong(y) ? swap_bytes(value) : value;
    };
}
field first_rows_swapped(field f, std::uint32_t rows) {
    return rows_swapped(std::move(f), [rows](std::uint32_t y) { return y < rows; });
}
field rows_after_swapped(field f, std::uint32_t rows) {
    return rows_swapped(std::move(f), [rows](std::uint32_t y) { return y >= rows; });
}

// The rows that a verdict settled on its first rows read: those first rows
// (as many as give 2^20 differing pairs, 257 of a 2048-wide image whose
// neighbours all differ) and 16 bands of 2 spread over the rest.
bool read_by_a_sampler(std::uint32_t y) {
    constexpr std::uint32_t rows = 2048, settled = 257;
    if (y < settled) return true;
    for (std::uint32_t band = 0; band < 16; ++band) {
        const std::uint32_t start = settled + (rows - settled - 2) * (band + 1) / 16;
        if (y == start || y == start + 1) return true;
    }
    return false;
}

// A banner 2000 x 300 (the field `banner`) over narrow content 300 wide on
// zeros (`picture`).
field banner_over_narrow(field banner, field picture) {
    return [banner, picture](std::uint32_t x, std::uint32_t y, std::uint32_t p) -> std::uint32_t {
        if (y < 300) return banner(x, y, p);
        return x >= 850 && x < 1150 ? picture(x - 850, y - 300, p) : 0;
    };
}

field wrong(field f) {
    return [f](std::uint32_t x, std::uint32_t y, std::uint32_t p) { return swap_bytes(f(x, y, p)); };
}

struct file_case {
    const char *name;
    std::vector<image> images;
};

void PrintTo(const file_case &c, std::ostream *os) { *os << c.name; }

std::vector<file_case> file_cases() {
    const shape narrow{300, 12000, 1, 65535};
    const shape small{200, 100, 1, 65535};
    const field low_zero = [](auto x, auto y, auto) { return ((3 * x + 5 * y) % 256) * 256; };
    const field low_zero_12 = [](auto x, auto y, auto) { return ((3 * x + 5 * y) % 16) * 256; };
    const field high_zero = [](auto x, auto y, auto) { return (3 * x + 5 * y) % 256; };
    return {
        // Narrow and tall, its first 1,800 rows written little-endian and the
        // rest right, or the other way round.
        {"narrow_converted_in_its_first_rows", {{narrow, first_rows_swapped(natural, 1800)}}},
        {"narrow_right_in_its_first_rows_only", {{narrow, rows_after_swapped(natural, 1800)}}},
        {"narrow_plain_converted_in_its_first_rows", {{narrow, first_rows_swapped(natural, 1800), true}}},
        // Strips of 40 tiles, the first few from the other order, or all but
        // the first few.
        {"strip_of_tiles_256_wide", {{{256, 256 * 40, 1, 65535}, first_rows_swapped(tiles(256), 256 * 8)}}},
        {"strip_of_tiles_right_in_its_first", {{{256, 256 * 40, 1, 65535}, rows_after_swapped(tiles(256), 256 * 8)}}},
        {"rgb_strip_100_wide", {{{100, 100 * 40, 3, 65535}, first_rows_swapped(tiles(100), 100 * 20)}}},
        {"banner_wrong_over_narrow_content", {{{2000, 3300, 1, 65535}, banner_over_narrow(wrong(natural), natural)}}},
        {"wrong_only_where_a_sampler_reads", {{{2048, 2048, 1, 65535}, rows_swapped(natural, read_by_a_sampler)}}},
        {"wide_wrong", {{{3000, 600, 1, 65535}, wrong(natural)}}},
        {"wide_right", {{{3000, 600, 1, 65535}, natural}}},
        // Files of several images, each judged on its own.
        {"keep_keep_flip", {{small, natural}, {narrow, first_rows_swapped(natural, 1800)}, {small, wrong(natural)}}},
        // A raster that leans to flip is written to the copy as it is
        // weighed; the whole says keep, so the copy takes it back before the
        // image after it flips, or (the other way) writes again flipped one
        // that leant to keep.
        {"leans_to_flip_then_a_flip", {{narrow, first_rows_swapped(natural, 1800)}, {small, wrong(natural)}}},
        {"a_flip_then_one_leaning_to_keep",
         {{small, wrong(natural)}, {narrow, rows_after_swapped(natural, 1800)}, {small, natural}}},
        // One byte 0 in every sample: 8-bit data either way.
        {"low_bytes_zero", {{{1024, 600, 1, 65535}, low_zero}}},
        {"low_bytes_zero_twelve_bit", {{{1024, 600, 1, 4095}, low_zero_12}}},
        {"high_bytes_zero", {{{1024, 600, 1, 65535}, high_zero}}},
        {"high_bytes_zero_twelve_bit", {{{1024, 600, 1, 4095}, high_zero}}},
        {"low_bytes_zero_among_others", {{small, natural}, {{1024, 600, 1, 65535}, low_zero}}},
        // A tuple of more samples than the weighing sums in 32 bits at once:
        // 263,177 planes, each 255 above 256.
        {"deeper_tuple_than_a_block",
         {{{1, 2, 263177, 65535}, [](auto, auto y, auto) { return y == 0 ? 0x00ffU : 0x0100U; }}}},
    };
}

// A verdict per image, and the file's: flip if any flips, keep if all keep.
std::vector<std::string> verdicts_of(const file_case &c) {
    std::vector<std::string> verdicts;
    for (const image &im : c.images) verdicts.push_back(judged(im));
    return verdicts;
}

std::string file_verdict(const std::vector<std::string> &verdicts) {
    if (std::find(verdicts.begin(), verdicts.end(), "flip") != verdicts.end()) return "flip";
    return std::all_of(verdicts.begin(), verdicts.end(), [](const auto &v) { return v == "keep"; }) ? "keep" : "unsure";
}

cli::run_result guess(const std::string &path) {
    cli::run_options options;
    options.command = cli::command_from_environment("SAMPFLIP_GUESS_COMMAND", SAMPFLIP_GUESS_PATH);
    options.input_path = path;
    return cli::run("", options);
}

std::size_t entries_in(const std::string &folder) {
    std::size_t count = 0;
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    for (const dirent *entry = readdir(dir); entry != nullptr; entry = readdir(dir))
        count += std::string(entry->d_name) != "." && std::string(entry->d_name) != ".." ? 1U : 0U;
    closedir(dir);
    return count;
}

class verdicts : public testing::TestWithParam<file_case> {
protected:
    void SetUp() override {
        for (const image &im : GetParam().images) bytes_ += im.bytes();
        path_ = folder_.at("image.pnm");
        write_file(path_, bytes_);
        expected_ = verdicts_of(GetParam());
    }

    scratch folder_;
    std::string path_;
    std::string bytes_;
    std::vector<std::string> expected_;
};

TEST_P(verdicts, of_the_guess_and_the_dry_run_are_the_whole_images) {
    const auto guessed = guess(path_);
    ASSERT_EQ(guessed.exit_status, 0) << guessed.err;
    EXPECT_THAT(guessed.out, testing::StartsWith(expected_.front() + ": "));
    const auto dry = fix({"-n", path_});
    ASSERT_EQ(dry.exit_status, 0) << dry.err;
    EXPECT_THAT(dry.out, testing::StartsWith(file_verdict(expected_) + "\t" + path_));
    if (expected_.size() > 1) {
        std::string images = "\timages:";
        for (const std::string &v : expected_) images += " " + v;
        EXPECT_THAT(dry.out, testing::EndsWith(images + "\n"));
    }
}

// The fix's bytes are those of its verdicts; a file it leaves is left as it
// was, whatever it began to write, with nothing beside it.
TEST_P(verdicts, of_the_fix_give_the_bytes_of_the_whole_images) {
    const struct stat before = status_of(path_);
    const auto fixed = fix({path_});
    ASSERT_EQ(fixed.exit_status, 0) << fixed.err;
    EXPECT_EQ(entries_in(folder_.at("")), 1U) << "a copy was left beside the file";
    if (file_verdict(expected_) != "flip") {
        const struct stat after = status_of(path_);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_TRUE(cli::read_file(path_) == bytes_) << "the file was changed";
        return;
    }
    std::string expected;
    for (std::size_t i = 0; i < GetParam().images.size(); ++i) {
        image im = GetParam().images[i];
        if (expected_[i] == "flip") im.samples = wrong(im.samples);
        expected += im.bytes();
    }
    if (GetParam().images.front().plain) return;  // written anew as sampflip writes it
    EXPECT_TRUE(cli::read_file(path_) == expected) << "other bytes than each image's verdict gives";
}

INSTANTIATE_TEST_SUITE_P(files, verdicts, testing::ValuesIn(file_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
