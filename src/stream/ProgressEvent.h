// Progress and abort callbacks. An implementation sets *abort to true to ask the running
// operation to stop; the defaults never ask.
#pragma once

namespace quorvan {

class ProgressEvent {
  public:
    virtual ~ProgressEvent() = default;
    virtual void percentDone(int percent, bool* abort) {
        (void)percent;
        if (abort) *abort = false;
    }
    virtual void abortCheck(bool* abort) {
        if (abort) *abort = false;
    }
};

}  // namespace quorvan
