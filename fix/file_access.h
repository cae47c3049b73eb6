// What sampflip-fix asks of the file system: to look at a name without
// following a link, to open an image without blocking or following one, to
// keep a second fixer off a file while it is fixed, and to put a new copy in
// the file's place in one step that survives a crash. One implementation for
// POSIX systems and one for Windows.
#ifndef SAMPFLIP_FIX_FILE_ACCESS_H
#define SAMPFLIP_FIX_FILE_ACCESS_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "copy_terms.h"
#include "system/file_state.h"

namespace sampflip::fix {

// The state of `path` itself, a link not followed: lstat, or on Windows
// the handle's information, opened with FILE_FLAG_OPEN_REPARSE_POINT;
// nullopt with `error` set when that fails.
std::optional<file_state> look_at(const std::string &path, int &error);

// The path of the file that the link `path` leads to, through every link.
// Fails when it leads nowhere.
std::string link_target(const std::string &path);

// The state of the folder at `path`, a final link not followed, when that
// folder lies in `parent`; nullopt when it does not, or is no folder. A walk
// whose folder was swapped for a link meanwhile thus never goes outside it.
std::optional<file_state> folder_within(const std::string &path, const file_state &parent);

// A regular file opened for reading. A final link in the path is not
// followed, and the open never waits on a FIFO or a device: anything but a
// regular file fails.
class image_file {
public:
    explicit image_file(const std::string &path);
    ~image_file();
    image_file(const image_file &) = delete;
    image_file &operator=(const image_file &) = delete;

    // For reads at an offset, where the system has them.
    [[nodiscard]] int descriptor() const;
    // A stream that reads it. On POSIX systems it is made when first asked
    // for: most files are read by descriptor alone.
    [[nodiscard]] std::FILE *stream() const;
    [[nodiscard]] file_state state() const;
    // Its state when it was opened.
    [[nodiscard]] const file_state &as_opened() const { return as_opened_; }
    // Waits until no other fixer has the file locked (flock, or on Windows a
    // named mutex), then locks it until it is closed. Returns false when the
    // system keeps no such locks.
    bool lock();
    // Locks the file as lock() does if no other fixer has it locked, without
    // waiting: false when one does. A fixer whose locked files wait in a
    // batch must not wait for another, which may wait for one of those.
    bool lock_if_free();

private:
    friend class new_copy;
    void close();
    std::string path_;
    mutable std::FILE *stream_ = nullptr;
    int descriptor_ = -1;  // POSIX: the file's, which its stream reads once made
    bool locked_ = false;  // POSIX: by this process, with flock
    // Windows: the fixer lock it has taken, which outlives its stream: the file
    // is closed before its new copy is renamed over it.
    std::shared_ptr<void> lock_held_;
    file_state as_opened_;
};

// The new bytes of a file, written beside it under a name that says what it
// is, and removed again unless they are put in its place. On POSIX systems
// the copy is made, checked, renamed and removed through a descriptor of the
// folder, so that a folder moved meanwhile takes its copy along.
//
// Copies go to the disk in batches: each is finished, then all are made
// durable at once, then each is put in place, then all the renames are made
// durable at once; where the system allows it, by the flush that makes the
// next batch's copies durable. A signal that ends the process removes every
// copy not yet in place.
class new_copy {
public:
    // With `folder`, the copy is made only in that folder, the one a walk
    // found the file in, wherever it is now. With `backup_suffix`, the file
    // that the copy replaces is kept under its name and that suffix (POSIX
    // systems only: the command line refuses it on Windows).
    // `terms` are what finish gives it beyond the permission bits and
    // attributes.
    explicit new_copy(const std::string &path, const file_state *folder = nullptr, std::string backup_suffix = {},
                      copy_terms terms = {});
    ~new_copy();
    new_copy(const new_copy &) = delete;
    new_copy &operator=(const new_copy &) = delete;

    [[nodiscard]] std::FILE *stream() const { return stream_; }
    // "its new copy <name>", the name escaped as in the report, for messages.
    [[nodiscard]] std::string described() const;
    // Writes out what is buffered, gives the copy the original's permission
    // bits and its owner and group (or, where the process may not set them,
    // fails unless the terms allow the fixer's; the set-user-ID and
    // set-group-ID bits only with them), on Linux its extended attributes
    // and ACL, and with the terms its times, or fails. Returns its size.
    std::uint64_t finish(const image_file &original);
    // Makes the finished copies durable, with as few flushes as the system
    // allows. Returns for each copy why it is not (empty when it is). Where
    // those flushes make renames durable too, they also serve the copies put
    // in place since, `placed`: sets `renamed[i]` for each whose rename they
    // made durable, and leaves the others to make_renames_durable.
    static std::vector<std::string> make_durable(const std::vector<new_copy *> &copies,
                                                 const std::vector<new_copy *> &placed, std::vector<bool> &renamed);
    // Renames the durable copy over the original, unless the original has
    // changed since `as_read` (its attributes included) or its name now leads
    // elsewhere. With a backup suffix, the original then takes the backup's
    // name, or where that name is taken, its own again: the file fails as it
    // stood.
    void put_in_place(image_file &original, const file_state &as_read);
    // Makes the renames of the copies put in place durable, flushing each
    // folder once. They are done already, so cannot fail: returns for each
    // copy why its rename may not survive a power loss (empty when it will).
    static std::vector<std::string> make_renames_durable(const std::vector<new_copy *> &copies);
    // Whether make_durable makes renames durable along with copies.
    static bool flushes_renames_with_copies();
    // How many copies may wait together for make_durable: as many as the
    // limit on open files leaves room for, each open with its original while
    // it waits, and once in place until its rename is durable.
    static std::size_t most_at_once();
    // Fails with the sentence that the constructor, finish or put_in_place
    // would fail with, where the system tells cheaply whether a copy can be
    // made beside `path`, given its attributes and put in its place.
    static void check_possible(const std::string &path, const copy_terms &terms = {});

private:
    // What a system keeps of a copy besides these: on POSIX systems its
    // folder's descriptor, its slot among the copies a signal removes, its
    // file system, the attributes it was given and the backup suffix
    // (system/posix/copy_part.h); on Windows nothing.
    struct system_part;

    std::string path_;
    std::string temporary_;
    copy_terms terms_;
    std::FILE *stream_ = nullptr;
    bool placed_ = false;
    std::unique_ptr<system_part> system_;
};

// Why a file is left as it stands when the name of its backup, the path
// `backup`, is taken.
std::string backup_taken(const std::string &backup);
// Why, when its backup cannot be made for the system's reason `error`.
std::string backup_not_made(const std::string &backup, int error);

// The backup at `backup` put back over the file at `path`, in the folder
// they share (the one `folder` is, when given), by replace::put_back: fails
// when either has changed since it was read (`backup_as_read`, `as_read`)
// or its name leads elsewhere, both as they stand. Then makes the rename
// durable, by the folder's flush or that of the file system of `on_it`, a
// file there, and returns why it may not survive a power loss, or nothing.
// POSIX systems only: the command line refuses --undo on Windows.
std::string put_backup_back(const std::string &path, const file_state &as_read, const std::string &backup,
                            const file_state &backup_as_read, const file_state *folder, int on_it);
// Fails with the sentence that put_backup_back would fail with, where the
// system tells cheaply that `backup` cannot be renamed over `path`: a
// folder that the process may not write, or a sticky one (as /tmp) not its
// own where the file or the backup is not its own either, as each name is
// renamed.
void check_put_back_possible(const std::string &path, const std::string &backup);

// A backup's name, its folder left out, escaped as in the report, for
// messages.
std::string backup_shown(const std::string &backup);

// A name for the new copy of `path`, in the same folder: the original's name,
// then ".sampflip-fix-", `tag` and ".tmp".
std::string temporary_name(const std::string &path, const std::string &tag);
// Six letters and digits, drawn afresh each time, for temporary_name.
std::string random_tag();

// Catches the signals that end a run: HUP, INT, TERM and the others whose
// default ends the process; on Windows Ctrl-C, Ctrl-Break and a closed
// console. The first asks the run to stop at its next safe point, which
// stop_signal() then tells; a second ends the process at once, removing
// every copy not yet in place. SIGPIPE, which says the report has lost its
// reader, ends the run at once too. A signal that the caller ignores stays
// ignored. A limit on file size makes a write fail instead of ending the
// process.
void stop_on_signals();
// The signal that asked the run to stop, or 0 while none has.
[[nodiscard]] int stop_signal();
// Its name, for the sentence that says what stopped the run: "SIGTERM",
// "Ctrl-C".
[[nodiscard]] std::string stop_signal_name();
// Once the stopped run has put its copies in place or removed them and said
// what it did: ends the process with the status the signal gives.
[[noreturn]] void end_as_stopped();
// Thrown at a safe point once a signal has asked the run to stop. It is no
// fix_failure, so nothing on its way out reports a file failed for it.
struct run_stopped {};
// Throws run_stopped once a signal has asked the run to stop.
void stop_if_asked();

// Hold back, and then let come, the signals that remove pending copies: a
// copy and its file exchange names (renameat2(RENAME_EXCHANGE)) in steps
// that a removal must not come between, lest the name it removes lead to
// the other program's bytes.
void hold_signals();
void release_signals();

// Opens a file that reads and writes nothing on any of the standard
// descriptors that is closed, so that no image, copy or folder takes its
// number; any use of it still fails, as on a closed one.
void keep_standard_descriptors_taken();

}  // namespace sampflip::fix

#endif
