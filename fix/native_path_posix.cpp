/*
 * On POSIX a path is used as written: reachable_path hands it back unchanged, and both joins add
 * one '/' between folder and name. list_folder gathers the entry names of a folder and stops at
 * the first error, whose message it reports.
 */
#include <filesystem>
#include <system_error>

#include "native_path.h"

namespace sampflip::fix {
namespace {

std::string with_slash(const std::string &folder, const std::string &name) {
    // A folder already ending in '/' is not given a second one, so "a/" gives "a/name". An empty
    // folder gives "/name".
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

std::string reachable_path(const std::string &path) { return path; }

std::string joined_path(const std::string &folder, const std::string &name) { return with_slash(folder, name); }

std::string shown_path(const std::string &shown, const std::string &name) { return with_slash(shown, name); }

bool list_folder(const std::string &folder, std::vector<std::string> &names, std::string &error) {
    std::error_code code;
    // A failure to open the folder or to step to the next entry ends the loop, and names gathered
    // before it stay in `names`; directory_iterator never yields "." or "..".
    for (std::filesystem::directory_iterator entry(folder, code), end; !code && entry != end; entry.increment(code))
        names.push_back(entry->path().filename().string());
    if (code) error = code.message();
    return !code;
}

}  // namespace sampflip::fix
