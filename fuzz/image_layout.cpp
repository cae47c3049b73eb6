/*
 * Splits a file into back-to-back Netpbm images, P1 to P7, and records for each the offsets of its
 * magic number, raster and end, its header fields and, for a plain raster, its samples. One reader
 * cursor runs through the whole file. layout_of calls read_image, moves the cursor to the image's
 * end, skips white space and goes on only where another magic number stands. read_image reads the
 * PAM or the PNM header, then either reads the plain samples or works out the raw raster's length.
 * Any image that fails makes the whole file nullopt.
 */
#include "image_layout.h"

#include <algorithm>

namespace fuzz {
namespace {

// The characters from '\t' to '\r' are tab, LF, VT, FF and CR.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `at` is public so that layout_of can move it to an image's end.
class reader {
public:
    explicit reader(std::string_view file) : file_(file) {}

    std::size_t at = 0;
    [[nodiscard]] std::size_t size() const { return file_.size(); }
    [[nodiscard]] bool ended() const { return at >= file_.size(); }
    // Yields '\0' past the end, so callers compare without a bounds check.
    [[nodiscard]] char peek() const { return ended() ? '\0' : file_[at]; }

    // Stops after the first LF or CR, so a CR LF leaves its LF to the white space that follows.
    void skip_comment() {
        while (!ended() && file_[at] != '\n' && file_[at] != '\r') ++at;
        if (!ended()) ++at;
    }

    // layout_of passes false between images, so a '#' there ends the list of images.
    void skip_gap(bool comments) {
        while (!ended()) {
            if (is_space(file_[at]))
                ++at;
            else if (comments && file_[at] == '#')
                skip_comment();
            else
                break;
        }
    }

    // A number of the header or of a plain raster, ended by white space, '#'
    // or the end; its value saturates past 32 bits.
    std::optional<std::uint64_t> number() {
        skip_gap(true);
        const std::size_t first = at;
        std::uint64_t value = 0;
        while (!ended() && !is_space(file_[at]) && file_[at] != '#') {
            if (!is_digit(file_[at])) return std::nullopt;
            // The clamp at 2^33 lies above UINT32_MAX and 65535, so a saturated value fails every
            // later limit, and value * 10 stays far inside 64 bits: "99999999999" gives 2^33.
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(file_[at] - '0'), 1ULL << 33);
            ++at;
        }
        // No digits at all, as at the end or right before a '#', is no number.
        if (at == first) return std::nullopt;
        return value;
    }

    // A PAM header line, through its LF, without the LF.
    std::optional<std::string_view> line() {
        // A header line needs its LF; a header left unterminated fails the image.
        const std::size_t lf = file_.find('\n', at);
        if (lf == std::string_view::npos) return std::nullopt;
        const std::string_view text = file_.substr(at, lf - at);
        at = lf + 1;
        return text;
    }

private:
    std::string_view file_;
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Any number of leading zeros; values saturate past 32 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), 1ULL << 33);
    }
    return value;
}

bool read_pam_header(reader &in, image_layout &image) {
    // "P7" must be followed straight by its LF.
    if (in.peek() != '\n') return false;
    ++in.at;
    std::optional<std::uint64_t> width, height, depth, maxval;
    for (;;) {
        const auto line = in.line();
        if (!line) return false;
        const std::string_view text = trimmed(*line);
        // Blank lines and comment lines are skipped.
        if (text.empty() || text.front() == '#') continue;
        std::size_t key_end = 0;
        while (key_end < text.size() && !is_space(text[key_end])) ++key_end;
        const std::string_view key = text.substr(0, key_end);
        const std::string_view value = trimmed(text.substr(key_end));
        if (key == "ENDHDR") {
            // Nothing may come between the keyword and its LF.
            if (!value.empty() || line->back() != 'R') return false;
            break;
        }
        if (key == "TUPLTYPE") {
            // Repeated TUPLTYPE lines are joined with one space.
            if (!image.tuple_type.empty()) image.tuple_type += ' ';
            image.tuple_type += value;
            continue;
        }
        std::optional<std::uint64_t> *field = key == "WIDTH"    ? &width
                                              : key == "HEIGHT" ? &height
                                              : key == "DEPTH"  ? &depth
                                              : key == "MAXVAL" ? &maxval
                                                                : nullptr;
        // An unknown keyword, or one given twice, fails the header.
        if (field == nullptr || field->has_value()) return false;
        *field = decimal(value);
        if (!field->has_value()) return false;
    }
    if (!width || !height || !depth || !maxval) return false;
    image.width = *width;
    image.height = *height;
    image.depth = *depth;
    image.maxval = *maxval;
    // Height alone may be zero.
    return image.width >= 1 && image.depth >= 1 && image.maxval >= 1 && image.maxval <= 65535 &&
           image.width <= UINT32_MAX && image.height <= UINT32_MAX && image.depth <= UINT32_MAX;
}

// After the last number: for a raw raster, comments and then one white-space
// character; for a plain one, everything up to the first sample.
bool read_pnm_header(reader &in, image_layout &image) {
    // The magic number must be followed by white space or a comment: "P5x" fails.
    if (in.ended() || (!is_space(in.peek()) && in.peek() != '#')) return false;
    const bool bitmap = image.kind == '1' || image.kind == '4';
    const auto width = in.number();
    const auto height = in.number();
    // Bitmaps have no maxval in their header, so it is taken as 1.
    const auto maxval = bitmap ? std::optional<std::uint64_t>(1) : in.number();
    if (!width || !height || !maxval || *width < 1 || *width > UINT32_MAX || *height > UINT32_MAX || *maxval < 1 ||
        *maxval > 65535)
        return false;
    image.width = *width;
    image.height = *height;
    image.maxval = *maxval;
    // Depth is 3 for P3 and P6 and 1 for the rest.
    image.depth = image.kind == '3' || image.kind == '6' ? 3 : 1;
    if (image.plain()) {
        // Leaves the cursor on the first sample, which read_image records as the raster.
        in.skip_gap(true);
        return true;
    }
    while (in.peek() == '#') in.skip_comment();
    // A file may end right after the last number, which an empty raster
    // needs nothing after; a raster left short is caught by its length.
    if (in.ended()) return true;
    if (!is_space(in.peek())) return false;
    ++in.at;
    return true;
}

bool read_plain_raster(reader &in, image_layout &image, std::uint64_t count) {
    // Bounds each sample by what its byte width holds: 255 when maxval is under 256, else 65535.
    const std::uint64_t limit = image.sample_bytes() == 1 ? 255 : 65535;
    for (std::uint64_t i = 0; i < count; ++i) {
        // P1 digits need no separator: "0110" is four samples.
        if (image.kind == '1') {
            in.skip_gap(true);
            if (in.peek() != '0' && in.peek() != '1') return false;
            image.samples.push_back(static_cast<std::uint32_t>(in.peek() - '0'));
            ++in.at;
        } else {
            const auto value = in.number();
            if (!value || *value > limit) return false;
            image.samples.push_back(static_cast<std::uint32_t>(*value));
        }
        // Stays at the raster's start when count is zero.
        image.raster_end = in.at;
    }
    return true;
}

std::optional<image_layout> read_image(reader &in) {
    image_layout image;
    image.start = in.at;
    if (in.peek() != 'P') return std::nullopt;
    ++in.at;
    image.kind = in.peek();
    if (image.kind < '1' || image.kind > '7') return std::nullopt;
    ++in.at;
    if (!(image.kind == '7' ? read_pam_header(in, image) : read_pnm_header(in, image))) return std::nullopt;
    image.raster = image.raster_end = in.at;
    std::uint64_t samples = 0;
    // Width and depth are each at most UINT32_MAX, so their product fits 64 bits; only the
    // multiply by height can overflow.
    if (__builtin_mul_overflow(image.width * image.depth, image.height, &samples)) return std::nullopt;
    if (image.plain()) {
        // More than a file small enough to fuzz can hold, refused before
        // the samples are counted.
        if (samples > (std::uint64_t{1} << 24) || !read_plain_raster(in, image, samples)) return std::nullopt;
        in.skip_gap(true);
        image.end = in.at;
        return image;
    }
    // P4 rows are padded to whole bytes: width 10 and height 3 give 2 * 3 = 6 bytes.
    std::uint64_t bytes = image.kind == '4' ? (image.width + 7) / 8 * image.height : 0;
    // For example, P6 2x2 with maxval 65535 gives 12 samples * 2 = 24 bytes.
    if (image.kind != '4' && __builtin_mul_overflow(samples, image.sample_bytes(), &bytes)) return std::nullopt;
    // in.at never passes size here, so the subtraction cannot wrap.
    if (bytes > in.size() - in.at) return std::nullopt;
    image.raster_end = image.end = in.at + bytes;
    return image;
}

}  // namespace

// The first image must start at offset 0.
std::optional<std::vector<image_layout>> layout_of(std::string_view file) {
    std::vector<image_layout> images;
    reader in(file);
    for (;;) {
        auto image = read_image(in);
        if (!image) return std::nullopt;
        // For a plain image, end already lies past the white space and comments that follow it.
        in.at = image->end;
        images.push_back(std::move(*image));
        in.skip_gap(false);
        // Fewer than two bytes left, or anything other than 'P' and a digit 1 to 7, ends the list
        // without failing it.
        if (in.at + 1 >= file.size() || in.peek() != 'P' || file[in.at + 1] < '1' || file[in.at + 1] > '7') break;
    }
    return images;
}

}  // namespace fuzz
