// Every sample weighed: the evidence of a raw raster weighed from its bytes,
// given in runs of any length, is that of the rows the library decodes from
// it, and the verdict on an image converted in part or pieced together from
// both orders is that of the whole.
#include "image_evidence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "test_images.h"

namespace {

using namespace sampflip::guess;
using test_images::field;
using test_images::shape;

struct file_close {
    void operator()(std::FILE *file) const { (void)std::fclose(file); }
};
using owned_file = std::unique_ptr<std::FILE, file_close>;

owned_file file_holding(const std::string &image) {
    owned_file file(std::tmpfile());
    if (file == nullptr || std::fwrite(image.data(), 1, image.size(), file.get()) != image.size()) return nullptr;
    std::rewind(file.get());
    return file;
}

std::uint32_t swap_bytes(std::uint32_t value) { return ((value & 0xff) << 8) | (value >> 8); }

field swapped(field f) {
    return [f](std::uint32_t x, std::uint32_t y, std::uint32_t plane) { return swap_bytes(f(x, y, plane)); };
}

// `f`, but `value` as the last sample of the image.
field last_sample(shape s, field f, std::uint32_t value) {
    return [=](std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
        return x == s.cols - 1 && y == s.rows - 1 && plane == s.planes - 1 ? value : f(x, y, plane);
    };
}

// Rows from `from` down in the other order, as a conversion that died
// part of the way leaves them.
field swapped_from_row(std::uint32_t from) {
    return [from](std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
        const std::uint32_t value = test_images::natural(x, y, plane);
        return y < from ? value : swap_bytes(value);
    };
}

struct image_case {
    const char *name;
    shape size;
    field samples;
    const char *verdict;
};

std::vector<image_case> image_cases() {
    const shape large{1024, 1024, 1, 65535};
    const shape narrow{60, 3000, 1, 65535};
    const shape twelve_bit{300, 200, 1, 4095};
    const field twelve_bit_gradient = [](auto x, auto y, auto) { return (3 * x + 2 * y) % 4096; };
    return {
        {"smooth_as_made", large, test_images::natural, "keep"},
        {"smooth_swapped", large, swapped(test_images::natural), "flip"},
        {"rgb_swapped", {200, 150, 3, 65535}, swapped(test_images::natural), "flip"},
        {"noise", {512, 512, 1, 65535}, test_images::noise, "unsure"},
        // Swapped in its top half, or all but its last quarter: the first
        // rows lean plainly to flip, the whole does not.
        {"converted_in_half", large, swapped(swapped_from_row(512)), "unsure"},
        {"converted_but_its_last_quarter", large, swapped(swapped_from_row(768)), "unsure"},
        // Narrow and tall, its first rows alone in the wrong order, or alone
        // in the right one: the rest tell.
        {"narrow_wrong_in_its_first_rows", narrow, swapped(swapped_from_row(300)), "keep"},
        {"narrow_right_in_its_first_rows", narrow, swapped_from_row(300), "flip"},
        {"flat_then_textured",
         {2048, 1024, 1, 65535},
         swapped([](auto x, auto y, auto p) { return y < 900 ? 7u : test_images::natural(x, y, p); }),
         "flip"},
        {"twelve_bit_swapped", twelve_bit, swapped(twelve_bit_gradient), "flip"},
        // Above the maxval in both readings, by its last sample alone.
        {"twelve_bit_swapped_but_its_last_sample", twelve_bit,
         last_sample(twelve_bit, swapped(twelve_bit_gradient), 0x1010), "unsure"},
        {"low_bytes_zero", large, [](auto x, auto y, auto) { return ((x + y) % 256) * 256; }, "unsure"},
        {"low_bytes_zero_but_its_last_sample", large,
         last_sample(
             large, [](auto x, auto y, auto) { return ((x + y) % 256) * 256; }, 0x0101),
         "flip"},
        {"high_bytes_zero", large, [](auto x, auto y, auto) { return (x + y) % 256; }, "unsure"},
    };
}

void PrintTo(const image_case &c, std::ostream *os) { *os << c.name; }

void expect_same(const order_evidence &a, const order_evidence &b) {
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.pairs, b.pairs);
    EXPECT_EQ(a.differing_pairs, b.differing_pairs);
    EXPECT_EQ(a.distance_as_stored, b.distance_as_stored);
    EXPECT_EQ(a.distance_swapped, b.distance_swapped);
    EXPECT_EQ(a.above_maxval_as_stored, b.above_maxval_as_stored);
    EXPECT_EQ(a.above_maxval_swapped, b.above_maxval_swapped);
    EXPECT_EQ(a.sample_bits, b.sample_bits);
    EXPECT_EQ(a.equal_byte_samples, b.equal_byte_samples);
}

class weighing : public testing::TestWithParam<image_case> {
protected:
    void SetUp() override {
        const image_case &c = GetParam();
        image_ = test_images::pgm(c.size, c.samples);
        if (c.size.planes != 1) image_ = test_images::pam(c.size, "RGB", c.samples);
        const owned_file file = file_holding(image_);
        ASSERT_NE(file, nullptr);
        pnm_readpaminit(file.get(), &desc_, sizeof desc_);
        rows_ = read_evidence(desc_);
        raster_ = image_.substr(image_.size() - test_images::raw_raster(c.size, c.samples).size());
    }

    std::string image_;
    stream_desc desc_{};
    order_evidence rows_;
    std::string raster_;
};

TEST_P(weighing, judges_the_whole_image) { EXPECT_STREQ(verdict_word(judge(rows_).verdict), GetParam().verdict); }

TEST_P(weighing, from_the_raster_bytes_in_runs_of_any_length_gives_the_evidence_of_the_rows) {
    const std::size_t row = std::size_t{desc_.cols} * desc_.planes * 2;
    for (const std::size_t run : {std::size_t{2}, std::size_t{7}, row - 1, row, row + 1, 3 * row + 5, raster_.size()}) {
        SCOPED_TRACE("runs of " + std::to_string(run));
        raster_weigher weigher(desc_);
        // Each run is spoilt once given, as the fix swaps it in place.
        std::vector<unsigned char> bytes(raster_.begin(), raster_.end());
        for (std::size_t at = 0; at < bytes.size(); at += run) {
            const std::size_t size = std::min(run, bytes.size() - at);
            weigher.add(bytes.data() + at, size);
            std::fill_n(bytes.data() + at, size, 0xa5);
        }
        expect_same(weigher.evidence(), rows_);
    }
}

INSTANTIATE_TEST_SUITE_P(images, weighing, testing::ValuesIn(image_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
