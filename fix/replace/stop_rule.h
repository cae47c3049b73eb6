// The two-step stop: the first signal (or console event) that ends a run
// asks it to stop at its next safe point, where its renames are made durable
// and its lines printed; a second ends it at once, removing the copies not
// in place, and so does one that says the report has lost its reader. Called
// from a signal handler: allocates nothing, calls nothing.
#ifndef SAMPFLIP_FIX_REPLACE_STOP_RULE_H
#define SAMPFLIP_FIX_REPLACE_STOP_RULE_H

namespace sampflip::fix::replace {

enum class on_signal { ask_to_stop, end_now };

[[nodiscard]] constexpr on_signal step_for(bool stop_asked_before, bool report_reader_gone) {
    return stop_asked_before || report_reader_gone ? on_signal::end_now : on_signal::ask_to_stop;
}

}  // namespace sampflip::fix::replace

#endif
