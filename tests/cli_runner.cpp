#include "cli_runner.h"

#include <fcntl.h>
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

extern char **environ;

namespace cli {
namespace {

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace

temp_file::temp_file() {
    const char *dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : "/tmp") + "/sampflip-test-XXXXXX";
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    close(fd);
}

temp_file::~temp_file() { unlink(path_.c_str()); }

std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<std::string> program_command() {
    const char *command = std::getenv("SAMPFLIP_COMMAND");
    if (command == nullptr || *command == '\0') return {SAMPFLIP_PATH};
    std::vector<std::string> words;
    std::istringstream split(command);
    for (std::string word; split >> word;) words.push_back(word);
    return words;
}

run_result run(const std::string &input, const run_options &options) {
    temp_file in, out, err;
    write_file(in.path(), input);

    std::vector<std::string> words = program_command();
    words.insert(words.begin(), options.wrapper.begin(), options.wrapper.end());
    if (options.address_space_kib != 0 || options.file_size_blocks != 0) {
        // The shell sets the limits for itself and then becomes the program.
        std::string limits;
        if (options.address_space_kib != 0) limits += "ulimit -v " + std::to_string(options.address_space_kib) + " && ";
        if (options.file_size_blocks != 0)
            limits += "trap '' XFSZ && ulimit -f " + std::to_string(options.file_size_blocks) + " && ";
        words.insert(words.begin(), {"/bin/sh", "-c", limits + "exec \"$@\"", "sh"});
    }
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<char *> argv;
    for (auto &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // A variable given in the options replaces one of the same name: getenv
    // would find the inherited one first.
    const auto overridden = [&options](const char *entry) {
        const std::string_view text(entry);
        return std::any_of(options.environment.begin(), options.environment.end(), [text](const std::string &given) {
            const auto name = given.substr(0, given.find('=') + 1);
            return text.substr(0, name.size()) == name;
        });
    };
    std::vector<std::string> env_words;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (!overridden(*entry)) env_words.emplace_back(*entry);
    env_words.insert(env_words.end(), options.environment.begin(), options.environment.end());
    std::vector<char *> envp;
    for (auto &word : env_words) envp.push_back(word.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string &input_path = options.input_path.empty() ? in.path() : options.input_path;
    posix_spawn_file_actions_addopen(&actions, 0, input_path.c_str(), O_RDONLY, 0);
    switch (options.output) {
        case output_target::file:
            posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
            break;
        case output_target::dev_full: posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0); break;
        case output_target::closed: posix_spawn_file_actions_addclose(&actions, 1); break;
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);

    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + words[0]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run_result result;
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = read_file(out.path());
    result.err = read_file(err.path());
    return result;
}

}  // namespace cli
