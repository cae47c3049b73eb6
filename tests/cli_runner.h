// Runs the sampflip program as a child process, the way a shell pipeline
// would, and collects what it printed and how it ended.
#ifndef SAMPFLIP_TESTS_CLI_RUNNER_H
#define SAMPFLIP_TESTS_CLI_RUNNER_H

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace cli {

enum class output_target {
    file,
    dev_full,
    dev_null,
    closed,
    input_truncated,   // the input's own file, as `< f > f` opens it: emptied
    input_read_write,  // the input's own file, as `< f 1<>f` opens it: kept, written from its start
};

struct run_options {
    std::vector<std::string> args;  // after the program name
    output_target output = output_target::file;
    std::string input_path;                // read from this file instead of `input`
    bool input_through_pipe = false;       // `input` comes through a pipe, not from a file
    std::vector<std::string> environment;  // NAME=value pairs added to the child's, replacing its own
    unsigned long address_space_kib = 0;   // the child's limit, as `ulimit -v` sets it; 0: none
    unsigned long file_size_blocks = 0;    // as `ulimit -f` sets it, with SIGXFSZ ignored; 0: none
    std::vector<std::string> wrapper;      // a command that runs the program, such as strace and its options
    std::vector<std::string> command;      // another program and its first words instead of program_command()
    const char *argv0 = nullptr;           // the program's argv[0] instead of its path; not with limits
    // The child's standard streams given as open descriptors (a terminal, a
    // pipe) instead of `input`, `output` and the collected `err`; -1: not.
    int input_fd = -1;
    int output_fd = -1;
    int error_fd = -1;
    std::function<void()> while_running;  // called once the child has started, before it is waited for
    int kill_after_ms = 0;                // then, `kill_signal` after this long unless it has ended; 0: never
    int kill_signal = SIGKILL;            // which the child does not inherit ignored
};

struct run_result {
    int exit_status = -1;  // -1 when the child ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// The command that starts the program: the built binary, or the words of the
// SAMPFLIP_COMMAND environment variable (for a runner such as wine).
std::vector<std::string> program_command();

// The words of the environment variable `variable` (a runner and a program),
// or else the built program `built` alone.
std::vector<std::string> command_from_environment(const char *variable, const std::string &built);

run_result run(const std::string &input, const run_options &options = {});

// An empty file in $TMPDIR (or /tmp), removed with its owner.
class temp_file {
public:
    temp_file();
    ~temp_file();
    temp_file(const temp_file &) = delete;
    temp_file &operator=(const temp_file &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

std::string read_file(const std::string &path);

// A small file system of its own (tmpfs), for writes that a full disk cuts
// short: mounted in $TMPDIR (or /tmp) where the tests may mount, and
// unmounted with its owner. Files written into it, fill() takes the room left
// but `left` bytes.
class small_file_system {
public:
    small_file_system();
    ~small_file_system();
    small_file_system(const small_file_system &) = delete;
    small_file_system &operator=(const small_file_system &) = delete;
    // False where it could not be mounted (not root, or no mount allowed),
    // with `why_not()` saying so.
    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string &why_not() const { return why_not_; }
    [[nodiscard]] std::string at(const std::string &name) const { return path_ + "/" + name; }
    void fill(std::size_t left = 0) const;

private:
    std::string path_;
    bool mounted_ = false;
    std::string why_not_;
};

// Whether a program of that name is found on PATH (strace, setpriv).
bool on_path(const std::string &program);

}  // namespace cli

#endif
