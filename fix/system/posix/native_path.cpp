/*
 * Joins and shows POSIX paths with a single slash and uses them as given, since a listed name can
 * never hold a separator. Lists a folder through opendir and readdir, leaving out "." and "..",
 * and where the system reports entry types, marks each name known to be a regular file.
 */
#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "native_path.h"

namespace sampflip::fix {
namespace {

// Adds no second slash after a folder that ends in one, so "/" and "a" give "/a"; an empty folder
// also gives "/a".
std::string with_slash(const std::string &folder, const std::string &name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

struct closed_listing {
    void operator()(DIR *listing) const { (void)closedir(listing); }
};

}  // namespace

std::string reachable_path(const std::string &path) { return path; }

std::string joined_path(const std::string &folder, const std::string &name) { return with_slash(folder, name); }

// A listed name never holds a slash.
const char *unreachable_name(std::string_view /*name*/) { return nullptr; }

std::string shown_path(const std::string &shown, const std::string &name) { return with_slash(shown, name); }

// Names read before a failure stay in `names`, and the call still returns false with the reason in
// `error`.
bool list_folder(const std::string &folder, std::vector<listed_name> &names, std::string &error) {
    const std::unique_ptr<DIR, closed_listing> listing(opendir(folder.c_str()));
    if (listing == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    int failed = 0;
    for (;;) {
        // readdir returns null both at the end and on failure, so errno is cleared first and only
        // a nonzero value afterwards counts as an error.
        errno = 0;
        const dirent *entry = readdir(listing.get());
        if (entry == nullptr) {
            failed = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
#ifdef DT_REG
        // A file system that does not tell says DT_UNKNOWN.
        names.push_back({name, entry->d_type == DT_REG});
#else
        names.push_back({name});
#endif
    }
    if (failed != 0) error = std::strerror(failed);
    return failed == 0;
}

}  // namespace sampflip::fix
