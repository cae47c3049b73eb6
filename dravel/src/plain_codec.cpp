#include "plain_codec.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "byte_source.h"
#include "failure.h"
#include "input.h"
#include "output.h"
#include "row_layout.h"

namespace dravel {
namespace {

constexpr std::size_t line_limit = 70;

[[noreturn]] void ends_in_row(const stream_desc &desc, std::size_t index, std::size_t count) {
    fail("input ends in row %u of %u, before sample %zu of %zu (byte offset %llu)", desc.next_row + 1, desc.rows,
         index + 1, count, static_cast<unsigned long long>(desc.offset));
}

// The common case, parsed straight from the bytes the input's buffer holds.
// `parse` reads one sample at `p` and returns the byte after it, or nullptr
// to leave what comes (a comment, a long or bad token, a sample too large, the
// end of the buffer) to the general reader, which also gives the messages.
// Consumes what was parsed and returns how many samples that was.
template <typename Parse>
std::size_t read_held_samples(stream_desc &desc, sample *samples, std::size_t count, Parse parse) {
    byte_source &source = byte_source::of(desc.stream);
    const unsigned char *const start = source.data();
    const unsigned char *const end = start + source.available();
    const unsigned char *p = start;
    std::size_t read = 0;
    for (; read < count; ++read) {
        const unsigned char *const next = parse(p, end, samples[read]);
        if (next == nullptr) break;
        p = next;
    }
    source.consume(static_cast<std::size_t>(p - start));
    desc.offset += static_cast<std::size_t>(p - start);
    return read;
}

// White space, then a number of at most 6 digits ended by white space, which
// is consumed with it.
std::size_t read_simple_numbers(stream_desc &desc, sample *samples, std::size_t count, sample limit) {
    return read_held_samples(
        desc, samples, count,
        [limit](const unsigned char *p, const unsigned char *end, sample &value) -> const unsigned char * {
            while (p < end && is_space(*p)) ++p;
            const unsigned char *const digits = p;
            value = 0;
            while (p < end && p - digits < 6 && is_digit(*p)) value = value * 10 + static_cast<sample>(*p++ - '0');
            if (p == digits || p == end || !is_space(*p) || value > limit) return nullptr;
            return p + 1;
        });
}

// White space, then a PBM digit, which needs no white space after it.
std::size_t read_simple_bits(stream_desc &desc, sample *samples, std::size_t count) {
    return read_held_samples(
        desc, samples, count,
        [](const unsigned char *p, const unsigned char *end, sample &value) -> const unsigned char * {
            while (p < end && is_space(*p)) ++p;
            if (p == end || (*p != '0' && *p != '1')) return nullptr;
            value = *p == '0' ? 1 : 0;
            return p + 1;
        });
}

void read_bits(stream_desc &desc, sample *samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        i += read_simple_bits(desc, samples + i, count - i);
        if (i == count) break;
        const int digit = skip_space_and_comments(desc);
        if (digit == EOF) ends_in_row(desc, i, count);
        if (digit != '0' && digit != '1') {
            const char shown = static_cast<char>(digit);
            fail("plain PBM row %u: %s is not a 0 or 1 (byte offset %llu)", desc.next_row + 1,
                 quoted({&shown, 1}).c_str(), static_cast<unsigned long long>(desc.offset - 1));
        }
        samples[i] = digit == '0' ? 1 : 0;
    }
}

void read_numbers(stream_desc &desc, sample *samples, std::size_t count) {
    const std::uint64_t limit = desc.sample_bytes == 1 ? 0xFF : 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        i += read_simple_numbers(desc, samples + i, count - i, static_cast<sample>(limit));
        if (i == count) break;
        const token number = read_token(desc);
        if (number.length == 0) ends_in_row(desc, i, count);
        const auto value = decimal_value(number);
        if (!value)
            fail("%s row %u: sample %s is not a decimal number (byte offset %llu)", format_name(desc.format),
                 desc.next_row + 1, quoted(number.view()).c_str(), static_cast<unsigned long long>(number.offset));
        if (*value > limit)
            fail("%s row %u: sample %s does not fit in %s (maxval %u)", format_name(desc.format), desc.next_row + 1,
                 quoted(number.view()).c_str(), counted(desc.sample_bytes, "byte").c_str(), desc.maxval);
        samples[i] = static_cast<sample>(*value);
    }
}

// Lays out a row's lines in a block of text, formatting each sample in
// place, so that a block rather than each line or sample costs a copy.
class line_writer {
public:
    explicit line_writer(stream_desc &desc) : desc_(desc) {}

    void add_number(sample value) {
        make_room();
        char *const text = block_ + used_ + (line_length_ != 0 ? 1 : 0);
        const std::size_t length = static_cast<std::size_t>(std::to_chars(text, text + 10, value).ptr - text);
        if (line_length_ != 0 && line_length_ + 1 + length > line_limit) {
            block_[used_++] = '\n';  // where the separator would have gone
            std::memmove(block_ + used_, text, length);
            line_length_ = 0;
        } else if (line_length_ != 0) {
            block_[used_++] = ' ';
            ++line_length_;
        }
        used_ += length;
        line_length_ += length;
    }

    void add_digit(char digit) {
        make_room();
        if (line_length_ == line_limit) {
            block_[used_++] = '\n';
            line_length_ = 0;
        }
        block_[used_++] = digit;
        ++line_length_;
    }

    void end_row() {
        block_[used_++] = '\n';
        write_bytes(desc_, block_, used_);
        used_ = 0;
    }

private:
    // Room for a separator, a number of up to 10 digits and a newline.
    void make_room() {
        if (used_ + 12 > sizeof block_) {
            write_bytes(desc_, block_, used_);
            used_ = 0;
        }
    }

    stream_desc &desc_;
    char block_[4096];
    std::size_t used_ = 0;
    std::size_t line_length_ = 0;
};

}  // namespace

void read_plain_row(stream_desc &desc, sample *samples, std::size_t count) {
    if (is_bitmap(desc.format))
        read_bits(desc, samples, count);
    else
        read_numbers(desc, samples, count);
}

void write_plain_row(stream_desc &desc, const sample *samples, std::size_t count) {
    const bool bitmap = is_bitmap(desc.format);
    const sample limit = bitmap ? 1 : desc.sample_bytes == 1 ? 0xFF : 0xFFFF;
    line_writer line(desc);
    for (std::size_t i = 0; i < count; ++i) {
        if (samples[i] > limit) unwritable_sample(desc, i, samples[i]);
        if (bitmap)
            line.add_digit(samples[i] == 0 ? '1' : '0');
        else
            line.add_number(samples[i]);
    }
    line.end_row();
}

}  // namespace dravel
