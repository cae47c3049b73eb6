// The console's control handler and the stop it asks for.
#include "system/windows/console.h"

#include <atomic>
#include <string>

#include "file_access.h"
#include "replace/stop_rule.h"
#include "system/windows/windows_api.h"

namespace sampflip::fix {
namespace system {
namespace {

// The copy being written, for the console control handler, which runs on a
// thread of its own.
SRWLOCK pending_lock = SRWLOCK_INIT;
std::wstring pending_copy;

// The console event that asked the run to stop, plus one (CTRL_C_EVENT is
// 0); 0 while none has.
std::atomic<DWORD> stop_asked{0};

// Whether Windows ends the process as soon as the handler of `event`
// returns, or some seconds after it was sent, whatever the handler does.
bool ends_the_process(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// How long the handler of a closed console waits for the run to stop: Windows
// ends the process some 5 s after the event, and the copy must go before.
constexpr DWORD wait_for_the_stop_ms = 4000;

void remove_pending_for_good() {
    // Taken and never given back, so that no new copy is begun while the
    // process ends. The copy may still be open for writing; it was opened to
    // allow this, and goes when the process closes it.
    AcquireSRWLockExclusive(&pending_lock);
    if (!pending_copy.empty()) remove_copy(pending_copy);
}

// Runs on a thread of its own. The first event asks the run to stop at its
// next safe point, where its renames are made durable and its lines printed;
// end_as_stopped then ends the process. A second ends it at once: the copy
// goes, and the renames may go unreported.
BOOL WINAPI on_console_event(DWORD event) {
    DWORD none = 0;
    const bool asked_before = !stop_asked.compare_exchange_strong(none, event + 1);
    if (replace::step_for(asked_before, false) == replace::on_signal::ask_to_stop) {
        if (!ends_the_process(event)) return TRUE;
        // The process ends when this returns: the run has until then to
        // stop, and ends itself from its own thread once it has.
        Sleep(wait_for_the_stop_ms);
    }
    remove_pending_for_good();
    return FALSE;  // the next handler, the system's in the end, ends the process
}

}  // namespace

pending_guard::pending_guard() { AcquireSRWLockExclusive(&pending_lock); }

pending_guard::~pending_guard() { ReleaseSRWLockExclusive(&pending_lock); }

void record_pending(std::wstring path) { pending_copy = std::move(path); }

void clear_pending() {
    const pending_guard guard;
    pending_copy.clear();
}

void remove_copy(const std::wstring &path) {
    (void)SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    (void)DeleteFileW(path.c_str());
}

}  // namespace system

void stop_on_signals() { (void)SetConsoleCtrlHandler(system::on_console_event, TRUE); }

int stop_signal() { return static_cast<int>(system::stop_asked.load()); }

std::string stop_signal_name() {
    switch (system::stop_asked.load() - 1) {
        case CTRL_C_EVENT: return "Ctrl-C";
        case CTRL_BREAK_EVENT: return "Ctrl-Break";
        case CTRL_CLOSE_EVENT: return "a closed console";
        case CTRL_LOGOFF_EVENT: return "the user's logoff";
        case CTRL_SHUTDOWN_EVENT: return "a shutdown";
        default: return "a console event";
    }
}

// The status of a process that an unhandled Ctrl-C ends, whatever stopped it.
void end_as_stopped() { ExitProcess(STATUS_CONTROL_C_EXIT); }

// A copy is put in place in one step, by its handle: nothing to hold back.
void hold_signals() {}
void release_signals() {}

// The standard handles are not numbers that a file opened later could take.
void keep_standard_descriptors_taken() {}

}  // namespace sampflip::fix
