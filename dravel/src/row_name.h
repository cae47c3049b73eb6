// The name messages give a row: "row 3 of 48".
#ifndef DRAVEL_ROW_NAME_H
#define DRAVEL_ROW_NAME_H

#include <charconv>
#include <cstdint>

namespace dravel {

// Made for every row read or written, in case the row fails: kept clear of
// the printf machinery, which costs more than decoding a short row.
class row_name {
public:
    // `number` counts from 1.
    row_name(std::uint32_t number, std::uint32_t rows) {
        char *end = text_ + sizeof text_ - 1;
        char *at = append(text_, end, "row ");
        at = std::to_chars(at, end, number).ptr;
        at = append(at, end, " of ");
        *std::to_chars(at, end, rows).ptr = '\0';
    }
    const char *c_str() const { return text_; }

private:
    static char *append(char *at, char *end, const char *words) {
        while (*words != '\0' && at < end) *at++ = *words++;
        return at;
    }
    char text_[32];  // "row 4294967295 of 4294967295" fits
};

}  // namespace dravel

#endif
