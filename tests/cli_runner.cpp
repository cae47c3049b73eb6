/*
 * Starts the program under test as a child process and collects how it ended. run copies the input
 * into a temp_file and builds argv from several parts: an optional wrapper, an optional /bin/sh
 * that applies ulimit values and then execs the rest, the program's words and the arguments. It
 * merges the environment and points descriptors 0, 1 and 2 at files, devices, a pipe or given
 * descriptors before calling posix_spawnp. After waitpid it reads the output and error temp_files
 * back, and all three are unlinked when run returns. small_file_system mounts its tmpfs by calling
 * run itself.
 */
#include "cli_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

// The parent's own environment, walked in run so the child inherits every variable that the
// options do not replace.
extern char **environ;

namespace cli {
namespace {

// The stream state is checked after the write, so a failed open or a short write throws instead of
// handing the child a partial input.
void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

// mkstemp rewrites the trailing XXXXXX inside path_'s own buffer, so path_ names the created file
// afterwards. The descriptor is closed at once because every user reopens the file by name, as the
// spawn file actions and read_file do.
temp_file::temp_file() {
    const char *dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/sampflip-test-XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    close(fd);
}

// Errors from unlink are ignored, so a file already removed does not make the destructor fail.
temp_file::~temp_file() { unlink(path_.c_str()); }

// The directory is created first and stays a plain directory when mount is missing or fails.
// mounted_ then stays false, and why_not_ keeps the reason, including mount's own error output
// collected by run.
small_file_system::small_file_system() {
    const char *dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/sampflip-full-XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
    if (!on_path("mount")) {
        why_not_ = "mount is not installed";
        return;
    }
    run_options mount;
    // size=1m keeps the tmpfs small, so fill() reaches the full state after a bounded amount of
    // writing.
    mount.command = {"mount", "-t", "tmpfs", "-o", "size=1m,mode=0755", "tmpfs", path_};
    const run_result result = run("", mount);
    mounted_ = result.exit_status == 0;
    if (!mounted_) why_not_ = "a tmpfs cannot be mounted here: " + result.err;
}

// Unmounting comes before rmdir, since a directory that is still a mount point cannot be removed.
small_file_system::~small_file_system() {
    if (mounted_) {
        run_options unmount;
        unmount.command = {"umount", path_};
        (void)run("", unmount);
    }
    rmdir(path_.c_str());
}

// Writes 4096-byte blocks of zeros until write returns 0 or -1, which is where the file system is
// full. It then truncates the file by `left` bytes to hand that room back. With 1,000,000 bytes
// written and left = 65,536, the filler ends at 934,464 bytes. The std::max keeps the length at 0
// when `left` exceeds what was written.
void small_file_system::fill(std::size_t left) const {
    const std::string filler = at("filler");
    // O_CLOEXEC keeps this descriptor out of any child spawned while it is open.
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + filler);
    const std::string block(4096, '\0');
    off_t size = 0;
    for (ssize_t put = 0; (put = write(fd, block.data(), block.size())) > 0;) size += put;
    const bool trimmed = ftruncate(fd, std::max<off_t>(size - static_cast<off_t>(left), 0)) == 0;
    close(fd);
    if (!trimmed) throw std::runtime_error("cannot trim " + filler);
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string rather
// than an exception.
std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Each PATH entry is tried as a directory holding an executable of that name. Empty entries are
// skipped, and an unset PATH gives false.
bool on_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// SAMPFLIP_PATH is the built program's path, used unless SAMPFLIP_COMMAND is set and non-empty.
std::vector<std::string> program_command() { return command_from_environment("SAMPFLIP_COMMAND", SAMPFLIP_PATH); }

// The value is split at white space with no quoting, so "wine /b/sampflip.exe" gives {"wine",
// "/b/sampflip.exe"}, while a path holding a space splits into two words. An empty value counts as
// unset.
std::vector<std::string> command_from_environment(const char *variable, const std::string &built) {
    const char *command = std::getenv(variable);
    if (command == nullptr || *command == '\0') return {built};
    std::vector<std::string> words;
    std::istringstream split(command);
    for (std::string word; split >> word;) words.push_back(word);
    return words;
}

// Runs one child to its end. Options are applied in a fixed order: argv, then environment, then
// descriptors, then signal defaults. A spawn failure throws; anything the child does, including a
// crash, is reported in the run_result.
run_result run(const std::string &input, const run_options &options) {
    // All three files exist before the spawn and are unlinked when run returns or throws.
    temp_file in, out, err;
    write_file(in.path(), input);

    // A non-empty command replaces program_command() entirely, and the wrapper goes in front of
    // either. For example, wrapper {"strace", "-f"} gives {"strace", "-f", <program>}.
    std::vector<std::string> words = options.command.empty() ? program_command() : options.command;
    words.insert(words.begin(), options.wrapper.begin(), options.wrapper.end());
    if (options.address_space_kib != 0 || options.file_size_blocks != 0) {
        // The shell sets the limits for itself and then becomes the program.
        std::string limits;
        // With address_space_kib 4096 and file_size_blocks 8, the script is "ulimit -v 4096 &&
        // trap '' XFSZ && ulimit -f 8 && exec \"$@\"". An ignored SIGXFSZ stays ignored across
        // exec, so a write past the limit fails with EFBIG instead of killing the program.
        if (options.address_space_kib != 0) limits += "ulimit -v " + std::to_string(options.address_space_kib) + " && ";
        if (options.file_size_blocks != 0)
            limits += "trap '' XFSZ && ulimit -f " + std::to_string(options.file_size_blocks) + " && ";
        // "sh" becomes $0, so "$@" starts with the wrapper or program word that follows.
        words.insert(words.begin(), {"/bin/sh", "-c", limits + "exec \"$@\"", "sh"});
    }
    // Arguments always come last, after any shell, wrapper and command words.
    words.insert(words.end(), options.args.begin(), options.args.end());
    // argv points into the buffers of `words`, which must not change again before the spawn.
    std::vector<char *> argv;
    for (auto &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The copy keeps the path that posix_spawnp searches even when argv[0] is replaced below.
    const std::string file = words[0];
    std::string argv0 = options.argv0 != nullptr ? options.argv0 : "";
    // With limits, argv[0] is /bin/sh, so replacing it would rename the shell rather than the
    // program; hence the exception.
    if (options.argv0 != nullptr) {
        if (options.address_space_kib != 0 || options.file_size_blocks != 0)
            throw std::logic_error("argv0 cannot be combined with limits");
        argv[0] = argv0.data();
    }

    // A variable given in the options replaces one of the same name: getenv
    // would find the inherited one first.
    std::vector<std::string> environment = options.environment;
    // Compares the "NAME=" prefix of each given entry with the start of text. The '=' keeps names
    // apart: given "LANG=C" matches an inherited "LANG=en_US.UTF-8" but not "LANGUAGE=de".
    const auto overridden = [&environment](std::string_view text) {
        return std::any_of(environment.begin(), environment.end(), [text](const std::string &given) {
            const auto name = given.substr(0, given.find('=') + 1);
            return text.substr(0, name.size()) == name;
        });
    };
    // LeakSanitizer, in a sanitizer build, would need the ptrace that strace
    // holds.
    if (std::find(words.begin(), words.end(), "strace") != words.end() && !overridden("ASAN_OPTIONS=")) {
        const char *asan_options = std::getenv("ASAN_OPTIONS");
        environment.push_back("ASAN_OPTIONS=" + std::string(asan_options != nullptr ? asan_options : "") +
                              ":detect_leaks=0");
    }
    // Inherited entries that are not overridden come first, and the given ones follow.
    std::vector<std::string> env_words;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (!overridden(*entry)) env_words.emplace_back(*entry);
    env_words.insert(env_words.end(), environment.begin(), environment.end());
    std::vector<char *> envp;
    for (auto &word : env_words) envp.push_back(word.data());
    envp.push_back(nullptr);

    const std::string &input_path = options.input_path.empty() ? in.path() : options.input_path;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stays {-1, -1} unless the pipe branch runs; the later closes and the feeding loop test these
    // values.
    int feed[2] = {-1, -1};
    // An input descriptor wins over the pipe, and the pipe wins over the input file.
    if (options.input_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.input_fd, 0);
    } else if (options.input_through_pipe) {
        if (pipe(feed) != 0) throw std::runtime_error("pipe");
        // The child closes both pipe ends after the dup2, leaving the parent as the only holder of
        // the write end. Closing it later gives the program end of file; if the child kept it, a
        // read to the end would never finish.
        posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
        posix_spawn_file_actions_addclose(&actions, feed[0]);
        posix_spawn_file_actions_addclose(&actions, feed[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
    }
    if (options.output_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, options.output_fd, 1);
    } else {
        switch (options.output) {
            case output_target::file:
                // No O_CREAT is needed: mkstemp already created the file.
                posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
                break;
            case output_target::dev_full:
                // Every write to /dev/full fails with ENOSPC.
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
                break;
            case output_target::dev_null:
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                break;
            // With descriptor 1 closed, the program's writes fail with EBADF.
            case output_target::closed: posix_spawn_file_actions_addclose(&actions, 1); break;
            // After the input, as a shell opens them.
            case output_target::input_truncated:
                // O_TRUNC empties the very file that descriptor 0 has just opened, so the program
                // finds no input.
                posix_spawn_file_actions_addopen(&actions, 1, input_path.c_str(), O_WRONLY | O_TRUNC, 0);
                break;
            case output_target::input_read_write:
                // No truncation here: the program reads and overwrites the same file through two
                // separate open file descriptions, each starting at offset 0.
                posix_spawn_file_actions_addopen(&actions, 1, input_path.c_str(), O_RDWR, 0);
                break;
        }
    }
    // Without a given descriptor, error output goes to the err temp file, which is read back into
    // result.err.
    if (options.error_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, options.error_fd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);

    // A signal that a shell's background job ignores would not reach the
    // program's own handling of it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // SIGKILL cannot be ignored, so resetting it is unnecessary. Any other signal is set back to
    // its default in the child, including SIGPIPE, which an earlier piped run leaves ignored in
    // this process.
    if (options.kill_signal != SIGKILL) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, options.kill_signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    pid_t child = 0;
    // posix_spawnp returns an error number instead of setting errno, and searches PATH when file
    // has no slash.
    const int spawned = posix_spawnp(&child, file.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's copy of the read end is closed so that only the child holds it; once the child
    // ends, writes to the pipe fail with EPIPE.
    if (feed[0] >= 0) close(feed[0]);
    if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);
    if (feed[1] >= 0) {
        // A program that stops reading early must not kill the test.
        signal(SIGPIPE, SIG_IGN);
        // The loop resumes after partial writes and blocks while the pipe is full. It gives up on
        // an error or a zero-length write, so input a program never reads is dropped.
        for (std::size_t put = 0; put < input.size();) {
            const ssize_t done = write(feed[1], input.data() + put, input.size() - put);
            if (done <= 0) break;
            put += static_cast<std::size_t>(done);
        }
        // Closing the write end is what delivers end of file to the child.
        close(feed[1]);
    }
    // In pipe mode this runs only after the whole input has been written or refused.
    if (options.while_running) options.while_running();
    if (options.kill_after_ms > 0) {
        // The signal is sent after a fixed delay whether or not the child is still running.
        usleep(static_cast<useconds_t>(options.kill_after_ms) * 1000);
        kill(child, options.kill_signal);  // a child that has ended is not yet reaped, so the pid is still its own
    }

    int status = 0;
    // The wait is retried only when a signal interrupts it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run_result result;
    // The two fields are exclusive: an exit leaves signal at 0, and a signal leaves exit_status at
    // -1.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // The out file stays empty when standard output went anywhere else, so result.out is then "".
    result.out = read_file(out.path());
    result.err = read_file(err.path());
    return result;
}

}  // namespace cli
