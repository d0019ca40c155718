#pragma once

namespace lumenkite::detail {

// Sees every stop signal a ProcessTask sends, just before kill(2), with the
// same target (negative for a process group). Called under the task's lock,
// on whichever thread sends; it must be quick and must not call back into the
// task. For tests, which cannot otherwise tell "no signal" from "a signal to
// a process that had already ended". Null (the default) switches it off.
using SignalObserver = void (*)(int target, int signal);
void setSignalObserver(SignalObserver observer);

} // namespace lumenkite::detail
