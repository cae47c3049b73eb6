#include <cstring>
#include <random>

#include "file_access.h"
#include "report.h"
#include "system/platform.h"

namespace sampflip::fix {
namespace {

// Where the last name of `path` starts.
std::size_t name_start(const std::string &path) {
    const std::size_t separator = path.find_last_of(system::name_separators());
    return separator == std::string::npos ? 0 : separator + 1;
}

}  // namespace

bool same_file(const file_state &a, const file_state &b) { return a.device == b.device && a.inode == b.inode; }

bool unchanged(const file_state &before, const file_state &after) {
    return same_file(before, after) && before.size == after.size && before.modified_ns == after.modified_ns &&
           before.changed_ns == after.changed_ns;
}

void stop_if_asked() {
    if (stop_signal() != 0) throw run_stopped{};
}

std::string new_copy::described() const { return "its new copy " + escaped(temporary_.substr(name_start(temporary_))); }

std::string backup_taken(const std::string &backup) {
    return "its backup name " + escaped(backup.substr(name_start(backup))) +
           " is taken, and a backup is never written over; it is left as it stands";
}

std::string backup_shown(const std::string &backup) { return escaped(backup.substr(name_start(backup))); }

std::string backup_not_made(const std::string &backup, int error) {
    return "cannot keep its backup " + escaped(backup.substr(name_start(backup))) + ": " +
           (error != 0 ? std::strerror(error) : "input/output error");
}

std::string temporary_name(const std::string &path, const std::string &tag) {
    // Room for the tail within the 255 bytes that most file systems allow a
    // name; the folder part is kept whole.
    constexpr std::size_t longest_kept = 200;
    const std::size_t start = name_start(path);
    const std::size_t kept = std::min(path.size() - start, longest_kept);
    return path.substr(0, start + kept) + ".sampflip-fix-" + tag + ".tmp";
}

std::string random_tag() {
    // Seeded once from the system: a read of it for every file costs more
    // than the names need.
    static std::mt19937_64 source{std::random_device{}()};
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string tag(6, 'x');
    for (char &c : tag) c = letters[pick(source)];
    return tag;
}

}  // namespace sampflip::fix
