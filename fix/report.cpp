#include "report.h"

#include <cstdio>

#include "dravel.h"

namespace sampflip::fix {
std::string escaped(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
#ifndef _WIN32
            // Windows names hold none: there it only ever separates names.
            case '\\': text += "\\\\"; break;
#endif
            case '\t': text += "\\t"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    char escape[5];
                    (void)std::snprintf(escape, sizeof escape, "\\x%02X", byte);  // always fits
                    text += escape;
                } else {
                    text += c;
                }
        }
    }
    return text;
}

// A failed write to standard output is caught by the library's check at exit.
void report(const char *word, std::string_view name, std::string_view detail) {
    std::string line = word;
    line += '\t';
    line += escaped(name);
    if (!detail.empty()) {
        line += '\t';
        line += detail;
    }
    line += '\n';
    (void)std::fputs(line.c_str(), stdout);
    (void)std::fflush(stdout);
}

void report_failure(std::string_view name, std::string_view sentence) {
    const std::string line = std::string(pm_programname()) + ": " + escaped(name) + ": " + std::string(sentence) + "\n";
    (void)std::fputs(line.c_str(), stderr);
    report("failed", name);
}

}  // namespace sampflip::fix
