// Linux's extended attributes (flistxattr, fgetxattr, fsetxattr, fremovexattr):
// which of them a new copy takes, how it is given them, and whether the file
// still carries them when its copy goes in its place.
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "fix_failure.h"
#include "replace/group_rule.h"
#include "report.h"
#include "system/posix/attributes.h"

namespace sampflip::fix::system {
namespace {

using replace::acl_attribute;

// The attributes a copy takes from its file: the ACL, and those that users,
// privileged programs and security modules give a file. Other system.*
// attributes are a file system's own view of the file (an NFSv4 ACL), and
// security.ima and security.evm hold a hash or a signature of its bytes and
// its state, which the new bytes would not match: the kernel keeps those of
// the copy, where it keeps any.
bool copied(std::string_view name) {
    if (name == acl_attribute) return true;
    if (name == "security.ima" || name == "security.evm") return false;
    return name.starts_with("user.") || name.starts_with("trusted.") || name.starts_with("security.");
}

// How a sentence names an attribute.
std::string attribute_named(std::string_view name) {
    if (name == acl_attribute) return "the ACL (system.posix_acl_access)";
    return "the extended attribute " + shown_in_message(name);
}

// Fills `buffer` with what `call` gives for a buffer of its size, made large
// enough first where it is not, and returns 0, or the call's error. The
// first try fits the list of a file that carries no attribute, or a few,
// and costs that file one call.
template <typename Call>
int read_into(std::string &buffer, const Call &call) {
    buffer.resize(256);
    for (;;) {
        const ssize_t size = call(buffer.data(), buffer.size());
        if (size >= 0) {
            buffer.resize(static_cast<std::size_t>(size));
            return 0;
        }
        if (errno != ERANGE) return errno;
        // Another program may add to it between the two calls.
        const ssize_t needed = call(nullptr, 0);
        if (needed < 0) return errno;
        buffer.resize(static_cast<std::size_t>(needed) + 256);
    }
}

// The names of the attributes of the file open at `descriptor`, each ended
// by a NUL; none on a file system that keeps none. Returns 0 or the error.
int attribute_list(int descriptor, std::string &names) {
    const int error =
        read_into(names, [&](char *into, std::size_t size) { return flistxattr(descriptor, into, size); });
    if (error != ENOTSUP) return error;
    names.clear();
    return 0;
}

int attribute_value(int descriptor, const std::string &name, std::string &value) {
    return read_into(value,
                     [&](char *into, std::size_t size) { return fgetxattr(descriptor, name.c_str(), into, size); });
}

// The names that a copy takes, in a list as attribute_list gives it.
std::vector<std::string> copied_names(const std::string &list) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = std::min(list.find('\0', at), list.size());
        std::string name = list.substr(at, end - at);
        if (copied(name)) names.push_back(std::move(name));
        at = end + 1;
    }
    return names;
}

// Whether only a privileged process may give a copy the attribute: one in
// the security namespace that no security module gives a new file by itself.
// A module's label the copy may carry already.
bool only_privileged_may_give(std::string_view name) {
    constexpr std::string_view labels[] = {"security.selinux", "security.SMACK64", "security.apparmor"};
    return copied(name) && name.starts_with("security.") &&
           std::find(std::begin(labels), std::end(labels), name) == std::end(labels);
}

}  // namespace

// Gives the copy at `copy` each attribute of the file at `file` that it
// lacks, or carries with another value, and removes those that it got by
// itself and the file lacks (an ACL from its folder's default ACL, a
// security module's label), so that it grants no one a right that the file
// did not. Returns the file's attributes as given. A file with no
// attributes costs two calls, which find none on either.
attribute_values give_attributes(int file, int copy) {
    std::string list;
    if (const int error = attribute_list(file, list); error != 0)
        fail_with_errno("cannot read its extended attributes", error);
    attribute_values given;
    for (std::string &name : copied_names(list)) {
        std::string value;
        const int error = attribute_value(file, name, value);
        // One removed since the list was read has moved the file's change
        // time, which the check before the rename sees.
        if (error == ENODATA) continue;
        if (error != 0) fail_with_errno("cannot read " + attribute_named(name), error);
        given.emplace_back(std::move(name), std::move(value));
    }
    // The ACL goes last: its owner's entry becomes the copy's owner bits,
    // and an owner who may not write the file may not give it user.*
    // attributes either.
    std::stable_partition(given.begin(), given.end(),
                          [](const auto &attribute) { return attribute.first != acl_attribute; });
    if (const int error = attribute_list(copy, list); error != 0)
        fail_with_errno("cannot read the extended attributes of its new copy", error);
    const std::vector<std::string> on_copy = copied_names(list);
    for (const std::string &name : on_copy) {
        const bool on_file =
            std::any_of(given.begin(), given.end(), [&](const auto &attribute) { return attribute.first == name; });
        if (!on_file && fremovexattr(copy, name.c_str()) != 0 && errno != ENODATA)
            fail_with_errno("cannot remove from its new copy " + attribute_named(name) + ", which the file lacks",
                            errno);
    }
    for (const auto &[name, value] : given) {
        // A new file may carry the right security label already, which only
        // a privileged process could set.
        std::string now;
        if (std::find(on_copy.begin(), on_copy.end(), name) != on_copy.end() && attribute_value(copy, name, now) == 0 &&
            now == value)
            continue;
        if (fsetxattr(copy, name.c_str(), value.data(), value.size(), 0) == 0) continue;
        const int error = errno;
        const std::string sentence = "cannot give its new copy " + attribute_named(name);
        if (error == E2BIG || error == ERANGE) throw fix_failure(sentence + ": too large for its file system");
        fail_with_errno(sentence, error);
    }
    return given;
}

// Whether the file open at `descriptor` still carries the attributes its
// copy was given, and no others that a copy takes. Any change to them moves
// its change time, but so does renameat2(RENAME_EXCHANGE).
bool carries(int descriptor, const attribute_values &given) {
    std::string list;
    if (attribute_list(descriptor, list) != 0) return false;
    const std::vector<std::string> names = copied_names(list);
    if (names.size() != given.size()) return false;
    std::string value;
    return std::all_of(names.begin(), names.end(), [&](const std::string &name) {
        const auto was =
            std::find_if(given.begin(), given.end(), [&](const auto &attribute) { return attribute.first == name; });
        return was != given.end() && attribute_value(descriptor, name, value) == 0 && value == was->second;
    });
}

std::string acl_of(const std::string &path) {
    std::string acl;
    if (read_into(acl, [&](char *into, std::size_t size) {
            return lgetxattr(path.c_str(), std::string(acl_attribute).c_str(), into, size);
        }) != 0)
        acl.clear();
    return acl;
}

std::string attribute_only_privileged_may_give(const std::string &path) {
    // What a security module, or the copy's file system, makes of the rest
    // shows only once the copy is made.
    std::string list;
    if (read_into(list, [&](char *into, std::size_t size) { return llistxattr(path.c_str(), into, size); }) != 0)
        return {};
    for (const std::string &name : copied_names(list))
        if (only_privileged_may_give(name)) return attribute_named(name);
    return {};
}

}  // namespace sampflip::fix::system
