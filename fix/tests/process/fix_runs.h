// What the tests of sampflip-fix share: the program to run, a scratch folder
// for each test, and images as they should be and as they come wrong.
#ifndef SAMPFLIP_TESTS_FIX_RUNS_H
#define SAMPFLIP_TESTS_FIX_RUNS_H

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace fix_runs {

// The built program, or the words of SAMPFLIP_FIX_COMMAND (for a runner such
// as valgrind or wine).
std::vector<std::string> fix_command();
bool under_runner();

// Set by tools/test-windows, which runs the Windows build under wine: there
// are no FIFOs or permission modes, wine shows a symbolic link as the file it
// leads to, and a name cannot hold a control character.
bool on_windows();

cli::run_result fix(const std::vector<std::string> &args, cli::run_options options = {});

// `text` as the report escapes a name or a failure's reason within its
// field: backslashes, tabs, line feeds and carriage returns.
std::string escaped(const std::string &text);

// The line that ends a run's standard error, counting the report's words:
// "sampflip-fix: 1 flipped, 2 kept\n".
std::string count_of(const std::string &counted);

// The lines of a run's report, the last line of its standard error (the
// count) taken off `err`, and each line "failed" checked to carry, after
// its name, the sentence that standard error gives that file, escaped, and
// then cut to its word and name; false, with `why`, where one does not.
struct report_lines {
    std::vector<std::string> lines;  // in the order printed
    std::string count;               // the count line, or ""
    std::string err;                 // standard error without it
    std::string why;                 // what is wrong, or ""
};
report_lines read_report(const cli::run_result &result);
// The lines of the report, each line "failed" checked and cut as
// read_report does, each ended by a line feed: "" where one is not as
// read_report wants it.
std::string checked_report(const cli::run_result &result);

// A folder of its own for each test, removed with everything in it.
class scratch {
public:
    scratch();
    ~scratch();
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    [[nodiscard]] std::string at(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &bytes);
struct stat status_of(const std::string &path);

// A smooth image as it should be, and as a writer that forgot the byte
// order makes it.
std::uint32_t right_field(std::uint32_t x, std::uint32_t y, std::uint32_t plane);
std::uint32_t wrong_field(std::uint32_t x, std::uint32_t y, std::uint32_t plane);

// An ACL entry: its tag, its rights and, for a named user or group, its ID.
struct acl_entry {
    std::uint16_t tag;
    std::uint16_t rights;
    std::uint32_t id = 0xFFFFFFFF;
};
constexpr std::uint16_t owner_entry = 0x01, named_user = 0x02, group_entry = 0x04, mask_entry = 0x10,
                        others_entry = 0x20;

// The ACL as the kernel takes it in system.posix_acl_access or
// system.posix_acl_default, its entries in the kernel's order, so that it
// reads back as given.
std::string acl_of(const std::vector<acl_entry> &entries);

}  // namespace fix_runs

#endif
