/*
 * Runs the sampflip-fix program under test and checks what it prints. fix builds the command,
 * either the built path or the words of an environment variable, and runs it. read_report takes
 * the count line off the end of standard error and checks each "failed" line of standard output
 * against an error line for that name. checked_report turns that result into text a test can
 * compare. scratch gives each test a temporary folder; the other helpers write and stat files,
 * give pixel values in right and swapped byte order, and encode POSIX ACLs.
 */
#include "fix_runs.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "test_images.h"

namespace fix_runs {

namespace fs = std::filesystem;

std::vector<std::string> fix_command() {
    return cli::command_from_environment("SAMPFLIP_FIX_COMMAND", SAMPFLIP_FIX_PATH);
}

// A command of one word is the built program itself; more words mean a runner wraps it.
bool under_runner() { return fix_command().size() != 1; }

bool on_windows() { return std::getenv("SAMPFLIP_FIX_ON_WINDOWS") != nullptr; }

cli::run_result fix(const std::vector<std::string> &args, cli::run_options options) {
    options.command = fix_command();
    options.args = args;
    return cli::run("", options);
}

std::string escaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            // On Windows a backslash stays single; elsewhere it is doubled.
            case '\\': out += on_windows() ? "\\" : "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string count_of(const std::string &counted) { return "sampflip-fix: " + counted + "\n"; }

report_lines read_report(const cli::run_result &result) {
    report_lines report;
    report.err = result.err;
    // The search starts before the final character, so the trailing line feed is skipped. For
    // "x\nsampflip-fix: 1 flipped\n" it finds the line feed after "x", and the tail is the whole
    // count line. Text shorter than two characters searches from 0.
    const std::size_t last = report.err.rfind('\n', report.err.size() >= 2 ? report.err.size() - 2 : 0);
    const std::size_t from = last == std::string::npos ? 0 : last + 1;
    const std::string tail = report.err.substr(from);
    // "sampflip-fix: 3 flipped, 1 failed": counts and words alone.
    if (tail.starts_with("sampflip-fix: ") && tail.size() > 15 && tail[14] >= '0' && tail[14] <= '9' &&
        tail.find(": ", 14) == std::string::npos) {
        // The count line keeps its line feed, so it equals what count_of builds.
        report.count = tail;
        report.err.erase(from);
    }
    std::istringstream split(result.out);
    for (std::string line; std::getline(split, line);) {
        if (line.starts_with("failed\t")) {
            // Fields are split by tabs: the word "failed", the name from offset 7, then the
            // reason.
            const std::size_t name_end = line.find('\t', 7);
            if (name_end == std::string::npos) {
                report.why += "no reason on: " + line + "\n";
            } else {
                const std::string name = line.substr(7, name_end - 7);
                const std::size_t reason_end = line.find('\t', name_end + 1);
                // With no further tab, reason_end is npos and substr takes the rest of the line.
                const std::string reason = line.substr(name_end + 1, reason_end - name_end - 1);
                bool said = false;
                std::istringstream errors(report.err);
                for (std::string error; std::getline(errors, error) && !said;) {
                    const std::string start = "sampflip-fix: " + name + ": ";
                    // The name is used as the report line has it; only the sentence after it on
                    // standard error is escaped before the comparison.
                    said = error.starts_with(start) && escaped(error.substr(start.size())) == reason;
                }
                if (!said) report.why += "no such reason on standard error: " + line + "\n";
                // Cuts the line to "failed", a tab and the name, so tests compare it without the
                // reason.
                line.erase(name_end);
            }
        }
        report.lines.push_back(line);
    }
    return report;
}

std::string checked_report(const cli::run_result &result) {
    const report_lines report = read_report(result);
    // On any mismatch the reasons are returned instead of the lines, so the expected text cannot
    // match and the cause shows in the test output.
    if (!report.why.empty()) return report.why;
    std::string out;
    for (const std::string &line : report.lines) out += line + "\n";
    return out;
}

scratch::scratch() {
    const char *dir = std::getenv("TMPDIR");
    // mkdtemp writes the six X's in place within path's buffer.
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/sampflip-fix-test-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path_ = path;
}

scratch::~scratch() {
    std::error_code ignored;
    // Owner rights are added back first, so a test that took them away does not stop remove_all;
    // errors are dropped so the destructor cannot throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void write_file(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

struct stat status_of(const std::string &path) {
    struct stat status {};
    // lstat describes a symbolic link itself, not the file it leads to.
    if (lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot look at " + path);
    return status;
}

namespace {
// For a 16-bit value this swaps its two bytes: 0x1234 becomes 0x3412.
std::uint32_t swapped(std::uint32_t value) { return ((value & 0xff) << 8) | (value >> 8); }
}  // namespace

std::uint32_t right_field(std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
    return test_images::natural(x, y, plane);
}
std::uint32_t wrong_field(std::uint32_t x, std::uint32_t y, std::uint32_t plane) {
    return swapped(test_images::natural(x, y, plane));
}

std::string acl_of(const std::vector<acl_entry> &entries) {
    std::string bytes;
    // Writes `size` bytes, low byte first: put(2, 4) gives 02 00 00 00, and each entry adds eight
    // bytes.
    const auto put = [&](std::uint32_t value, int size) {
        for (int byte = 0; byte < size; ++byte) bytes += static_cast<char>((value >> (8 * byte)) & 0xFF);
    };
    put(2, 4);  // the format's version
    for (const acl_entry &entry : entries) {
        put(entry.tag, 2);
        put(entry.rights, 2);
        put(entry.id, 4);
    }
    return bytes;
}

}  // namespace fix_runs
