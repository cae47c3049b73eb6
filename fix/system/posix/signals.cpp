// Which signals end a run and how they are caught (sigaction with
// SA_RESTART), held back (sigprocmask) and named, and how a stopped run ends.
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "file_access.h"
#include "system/posix/signal_safe.h"

namespace sampflip::fix {
namespace {

// Catchable signals whose default ends the process. Those that a fault in
// the program itself raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGABRT, SIGSYS) are left alone: after one, the record of pending copies
// is no longer to be trusted to name only copies.
std::vector<int> ending_signals() {
    std::vector<int> signals{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};
#ifdef SIGVTALRM
    signals.push_back(SIGVTALRM);
#endif
#ifdef SIGPROF
    signals.push_back(SIGPROF);
#endif
#ifdef SIGPOLL
    signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signals.push_back(real_time);
#endif
    return signals;
}

sigset_t handled_signals;
sigset_t mask_before_hold;

}  // namespace

void stop_on_signals() {
    // A write past the limit then fails with EFBIG, and the copy goes as
    // after any failed write.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = system::on_ending_signal;
    // The first signal returns to the run, whose calls go on: a write of the
    // report cut short would lose lines.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    const std::vector<int> signals = ending_signals();
    // One handler at a time: a second signal waits until the first has
    // asked the run to stop, or has removed the copies and ended it.
    for (const int signal_number : signals) sigaddset(&action.sa_mask, signal_number);
    handled_signals = action.sa_mask;
    for (const int signal_number : signals) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        (void)sigaction(signal_number, &action, nullptr);
    }
}

int stop_signal() { return system::stop_asked(); }

std::string stop_signal_name() {
    const int signal_number = system::stop_asked();
    for (const auto &[number, name] : {std::pair{SIGHUP, "SIGHUP"},
                                       {SIGINT, "SIGINT"},
                                       {SIGQUIT, "SIGQUIT"},
                                       {SIGTERM, "SIGTERM"},
                                       {SIGALRM, "SIGALRM"},
                                       {SIGUSR1, "SIGUSR1"},
                                       {SIGUSR2, "SIGUSR2"},
                                       {SIGXCPU, "SIGXCPU"}})
        if (number == signal_number) return name;
    return "signal " + std::to_string(signal_number);
}

void end_as_stopped() {
    const int signal_number = system::stop_asked();
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
    system::end_by(signal_number);
    std::_Exit(128 + signal_number);  // not reached: each of them ends the process
}

void hold_signals() { (void)sigprocmask(SIG_BLOCK, &handled_signals, &mask_before_hold); }

void release_signals() { (void)sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr); }

}  // namespace sampflip::fix
