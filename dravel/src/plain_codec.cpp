#include "plain_codec.h"

#include <charconv>
#include <cstdio>
#include <cstring>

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

void read_bits(stream_desc &desc, sample *samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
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
        const token number = read_token(desc);
        if (number.length == 0) ends_in_row(desc, i, count);
        const auto value = decimal_value(number);
        if (!value)
            fail("%s row %u: sample %s is not a decimal number (byte offset %llu)", format_name(desc.format),
                 desc.next_row + 1, quoted(number.view()).c_str(), static_cast<unsigned long long>(number.offset));
        if (*value > limit)
            fail("%s row %u: sample %s does not fit in %u byte%s (maxval %u)", format_name(desc.format),
                 desc.next_row + 1, quoted(number.view()).c_str(), desc.sample_bytes, desc.sample_bytes == 1 ? "" : "s",
                 desc.maxval);
        samples[i] = static_cast<sample>(*value);
    }
}

// Collects one output line so that each line costs one write.
class line_writer {
public:
    explicit line_writer(stream_desc &desc) : desc_(desc) {}

    void add(const char *text, std::size_t length, bool separated) {
        const std::size_t needed = length + (separated && used_ != 0 ? 1 : 0);
        if (used_ + needed > line_limit) end_line();
        if (separated && used_ != 0) line_[used_++] = ' ';
        std::memcpy(line_ + used_, text, length);
        used_ += length;
    }

    void end_line() {
        line_[used_++] = '\n';
        write_bytes(desc_, line_, used_);
        used_ = 0;
    }

private:
    stream_desc &desc_;
    char line_[line_limit + 1];
    std::size_t used_ = 0;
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
        if (bitmap) {
            const char digit = samples[i] == 0 ? '1' : '0';
            line.add(&digit, 1, false);
        } else {
            char text[12];
            const auto end = std::to_chars(text, text + sizeof text, samples[i]).ptr;
            line.add(text, static_cast<std::size_t>(end - text), true);
        }
    }
    line.end_line();
}

}  // namespace dravel
