/*
 * Runs one decoding on its own InflateState, so calls share no decoder state through it.
 */
#include "gzip/RawInflate.h"

#include <memory>
#include <new>

#include "gzip/InflateState.h"
#include "log/LogBase.h"
#include "log/LogContextExitor.h"

namespace quorvan {

bool RawInflate::inflateFromSource(DataSource& src, Output& out, ProgressMonitor* pm, LogBase& log,
                                   bool* reachedEnd) {
    LogContextExitor ctx(log, "inflateFromSource");
    if (reachedEnd) *reachedEnd = false;
    // The nothrow form yields null when the state itself cannot be allocated, which then takes the
    // same logged failure path as a failed decoding.
    std::unique_ptr<InflateState> state(new (std::nothrow) InflateState());
    if (!state || !state->inflateSource(src, 32768, out, pm, log)) {
        log.logError("Inflate from source failed.");
        return false;
    }
    if (reachedEnd) *reachedEnd = state->isDone();
    return true;
}

}  // namespace quorvan
