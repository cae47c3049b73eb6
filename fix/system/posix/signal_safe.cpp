#include "system/posix/signal_safe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "replace/batch_limits.h"
#include "replace/stop_rule.h"

namespace sampflip::fix::system {
namespace {

// The copies not yet renamed: fixed storage, since the handler may touch
// nothing that allocates, and names relative to their folder's descriptor,
// which follows the folder wherever it is moved.
struct pending_copy {
    int folder = -1;
    char name[NAME_MAX + 1] = {};
    volatile std::sig_atomic_t in_use = 0;
};
pending_copy pending_copies[replace::most_copies];
// Slots are let go in the order they were taken, mostly: the search starts
// after the last one taken.
std::size_t next_slot = 0;

volatile std::sig_atomic_t stop_signal_number = 0;

}  // namespace

// A name that another fixer drew too (one chance in 62 to the 6th) would
// only make that fixer fail.
int hold_pending(int folder, const char *name, std::size_t size) {
    if (size >= sizeof pending_copies[0].name) return -1;
    for (std::size_t tried = 0; tried < replace::most_copies; ++tried) {
        const std::size_t slot = (next_slot + tried) % replace::most_copies;
        pending_copy &copy = pending_copies[slot];
        if (copy.in_use != 0) continue;
        copy.folder = folder;
        std::memcpy(copy.name, name, size + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        copy.in_use = 1;
        next_slot = (slot + 1) % replace::most_copies;
        return static_cast<int>(slot);
    }
    return -1;
}

void let_go_of_pending(int slot) {
    if (slot >= 0) pending_copies[slot].in_use = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

int stop_asked() { return stop_signal_number; }

void end_by(int signal_number) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    (void)sigaction(signal_number, &action, nullptr);
    (void)raise(signal_number);
}

// A second signal, or a report with no reader left, ends the run at once:
// the copies go, and the renames may go unreported.
extern "C" void on_ending_signal(int signal_number) {
    if (replace::step_for(stop_signal_number != 0, signal_number == SIGPIPE) == replace::on_signal::ask_to_stop) {
        stop_signal_number = signal_number;
        return;
    }
    for (const pending_copy &copy : pending_copies)
        if (copy.in_use != 0) (void)unlinkat(copy.folder, copy.name, 0);
    // Blocked until the handler returns, then delivered with its default.
    end_by(signal_number);
}

}  // namespace sampflip::fix::system
