// The sentences a user reads about a file, where more than one part of the
// program says them: each is written once, here. A sentence follows the
// name of the file it is about ("photo.pgm: cannot open: ...").
#ifndef SAMPFLIP_FIX_SENTENCES_H
#define SAMPFLIP_FIX_SENTENCES_H

#include <string>

namespace sampflip::fix::sentences {

inline constexpr const char *changed_meanwhile =
    "another program changed it while it was being fixed; its bytes are left as they stand";
// The first half of changed_meanwhile, where a second half says more.
inline constexpr const char *changed_while_fixed = "another program changed it while it was being fixed";
inline constexpr const char *became_a_link = "became a symbolic link while it was looked at; it is not followed";
inline constexpr const char *link_leads_nowhere = "a symbolic link that leads to no file";
inline constexpr const char *folder_moved =
    "its folder was moved or replaced while the run went through it; it is left as it stands";
inline constexpr const char *group_not_given =
    "cannot give its new copy the file's group, whose rights would go to another group";
inline constexpr const char *no_backups_here =
    "-b (--backup) is not available on Windows, which cannot keep a file under another name as it puts its new copy "
    "in place, in one step; copy the files first";
inline constexpr const char *changed_while_undone =
    "another program changed it or its backup while the backup was being put back; both are left as they stand";
// The first half of changed_while_undone, where a second half says more.
inline constexpr const char *changed_while_undone_short =
    "another program changed it or its backup while the backup was being put back";
inline constexpr const char *no_undo_here =
    "--undo is not available on Windows, where no fix keeps backups (-b is refused there)";
// --undo with an option of the fix's own.
inline constexpr const char *undo_writes_nothing =
    "--undo puts back each file as it was before a fix, so it takes none of -k, --flip and --allow-chown";
// -k on a file whose times lie where nanoseconds in 64 bits do not reach.
inline constexpr const char *times_out_of_reach =
    "its times lie before 1677 or after 2262, which -k cannot give its new copy; it is left as it stands";
// --flip on a file flipped already in the run, under another name or the same.
inline constexpr const char *flipped_already = "flipped already in this run, which a second --flip would undo";

// What failed, before the system's reason.
inline constexpr const char *cannot_open = "cannot open";
inline constexpr const char *cannot_look = "cannot look at";
inline constexpr const char *cannot_look_at_file = "cannot look at the file";
inline constexpr const char *cannot_lock = "cannot lock";
inline constexpr const char *cannot_follow_link = "cannot follow the symbolic link";
inline constexpr const char *cannot_create_copy = "cannot create its new copy in its folder";
inline constexpr const char *cannot_put_in_place = "cannot put its new copy in place";
inline constexpr const char *cannot_put_back = "cannot put its backup back in its place";
inline constexpr const char *cannot_track_copy = "cannot keep track of its new copy";

// "cannot write its new copy NAME", `described` naming the copy.
inline std::string cannot_write(const std::string &described) { return "cannot write " + described; }
// "cannot flush its new copy NAME to the disk: REASON".
inline std::string cannot_flush(const std::string &described, const char *reason) {
    return "cannot flush " + described + " to the disk: " + reason;
}

// "became a FIFO while it was looked at".
inline std::string became(const char *kind_name) {
    return std::string("became ") + kind_name + " while it was looked at";
}

}  // namespace sampflip::fix::sentences

#endif
