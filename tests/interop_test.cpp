// Images written by ImageMagick go through the program, and ImageMagick reads
// the results back: same format, size and depth, every sample with its bytes
// reversed. Skipped when ImageMagick is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "cli_runner.h"
#include "imagemagick.h"

namespace {

struct interop_case {
    const char *name;
    std::string write_options;  // how ImageMagick renders and stores the input
    const char *first_line;     // what ImageMagick must have written for the case to mean anything
    const char *tuple_type;     // PAM only
    const char *format;         // as ImageMagick names it
    int sample_bits;            // as ImageMagick reports the depth
};

void PrintTo(const interop_case &c, std::ostream *os) { *os << c.name; }

// Random-looking samples, so that hardly any sample reads the same both ways round.
const std::string picture = "-size 13x7 -seed 3 plasma:";
const std::string picture_size = "13 7";
const std::string alpha =
    " \\( -size 13x7 -seed 5 plasma: -colorspace gray \\) -alpha off -compose CopyOpacity -composite";
const std::string gray = " -colorspace gray";
const std::string bilevel = " -threshold 50% -colorspace gray -depth 1 -alpha off";
const std::string plain = " -compress none";

std::vector<interop_case> interop_cases() {
    return {
        {"pam_rgb_16", " -depth 16 pam:-", "P7", "RGB", "PAM", 16},
        {"pam_rgb_alpha_16", " -depth 16" + alpha + " pam:-", "P7", "RGB_ALPHA", "PAM", 16},
        {"pam_grayscale_16", gray + " -depth 16 pam:-", "P7", "GRAYSCALE", "PAM", 16},
        {"pam_grayscale_alpha_16", gray + " -depth 16" + alpha + " pam:-", "P7", "GRAYSCALE_ALPHA", "PAM", 16},
        {"pam_rgb_alpha_8", " -depth 8" + alpha + " pam:-", "P7", "RGB_ALPHA", "PAM", 8},
        {"pam_blackandwhite", bilevel + " pam:-", "P7", "BLACKANDWHITE", "PAM", 1},
        {"pgm_raw_16", gray + " -depth 16 pgm:-", "P5", "", "PGM", 16},
        {"pgm_raw_8", gray + " -depth 8 pgm:-", "P5", "", "PGM", 8},
        {"pgm_plain_16", gray + " -depth 16" + plain + " pgm:-", "P2", "", "PGM", 16},
        {"pgm_plain_8", gray + " -depth 8" + plain + " pgm:-", "P2", "", "PGM", 8},
        {"ppm_raw_16", " -depth 16 ppm:-", "P6", "", "PPM", 16},
        {"ppm_raw_8", " -depth 8 ppm:-", "P6", "", "PPM", 8},
        {"ppm_plain_16", " -depth 16" + plain + " ppm:-", "P3", "", "PPM", 16},
        {"ppm_plain_8", " -depth 8" + plain + " ppm:-", "P3", "", "PPM", 8},
        {"pbm_raw", bilevel + " pbm:-", "P4", "", "PBM", 1},
        {"pbm_plain", bilevel + plain + " pbm:-", "P1", "", "PBM", 1},
    };
}

std::string with_16_bit_samples_reversed(std::string samples) {
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
    return samples;
}

class interop : public testing::TestWithParam<interop_case> {
protected:
    void SetUp() override {
        tools_ = imagemagick::find();
        if (!tools_) GTEST_SKIP() << "ImageMagick is not installed (neither magick nor convert is on the PATH)";
    }

    // Saves `bytes` under a name without an extension, so that ImageMagick
    // has to recognise the format from the content. The process id keeps
    // test runs from several build folders apart.
    std::string save(const std::string &role, const std::string &bytes) {
        const std::string path =
            testing::TempDir() + "sampflip-interop-" + std::to_string(getpid()) + "-" + GetParam().name + "-" + role;
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        saved_.push_back(path);
        return path;
    }

    void TearDown() override {
        for (const auto &path : saved_) std::remove(path.c_str());
    }

    std::string describe(const std::string &path) const {
        return imagemagick::capture(tools_->identify + " -format '%m %w %h %z %A' '" + path + "'");
    }

    // Every sample of the image as RGBA at the image's own depth (8 bits for PBM).
    std::string samples(const std::string &path) const {
        const int bits = GetParam().sample_bits == 16 ? 16 : 8;
        return imagemagick::capture(tools_->convert + " '" + path + "' -depth " + std::to_string(bits) + " rgba:-");
    }

    std::optional<imagemagick::commands> tools_;
    std::vector<std::string> saved_;
};

TEST_P(interop, imagemagick_reads_back_the_image_with_every_sample_reversed) {
    const interop_case &c = GetParam();
    const std::string input = imagemagick::capture(tools_->convert + " " + picture + c.write_options);
    ASSERT_EQ(input.substr(0, 3), std::string(c.first_line) + "\n");
    if (*c.tuple_type != '\0') {
        ASSERT_NE(input.find("\nTUPLTYPE " + std::string(c.tuple_type) + "\n"), std::string::npos);
    }

    const auto result = cli::run(input);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.substr(0, 3), input.substr(0, 3));

    const std::string in_path = save("in", input);
    const std::string out_path = save("out", result.out);
    const std::string description = describe(in_path);
    const std::string size_and_depth =
        std::string(c.format) + " " + picture_size + " " + std::to_string(c.sample_bits) + " ";
    EXPECT_EQ(description.substr(0, size_and_depth.size()), size_and_depth);
    EXPECT_EQ(describe(out_path), description);

    const std::string expected =
        c.sample_bits == 16 ? with_16_bit_samples_reversed(samples(in_path)) : samples(in_path);
    const std::string flipped = samples(out_path);
    ASSERT_EQ(flipped.size(), expected.size());
    EXPECT_TRUE(flipped == expected) << "ImageMagick reads other samples than the input's reversed";
}

INSTANTIATE_TEST_SUITE_P(imagemagick, interop, testing::ValuesIn(interop_cases()),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
