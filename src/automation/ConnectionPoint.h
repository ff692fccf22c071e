// A connection point: the sinks a host advised for one event interface, each with its cookie,
// and the delivery of an event to them by dispatch id (through their IDispatch). Sinks are held
// by reference until unadvised or the point goes. One thread (the object's apartment).
#pragma once

#include <cstdint>
#include <vector>

#include "automation/ComTypes.h"

namespace quorvan {

namespace qvcom {

class IDispatch;
class IUnknown;
struct VARIANT;

class ConnectionPoint {
  public:
    explicit ConnectionPoint(const IID& events) : m_events(events) {}
    ~ConnectionPoint();
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;

    const IID& eventInterface() const { return m_events; }
    // The sink must answer for IDispatch; CONNECT_E_CANNOTCONNECT otherwise.
    HRESULT Advise(IUnknown* sink, uint32_t* cookie);
    HRESULT Unadvise(uint32_t cookie);
    // Calls the event on every sink, in the order they were advised; args last first, as
    // DISPPARAMS holds them.
    void fire(DISPID id, VARIANT* args, uint32_t count);
    // Asks every sink the question id with a VT_BYREF|VT_I4 argument of its own (starting at
    // 0); true when any of them answered non-zero, whatever the others said.
    bool fireQuery(DISPID id);
    size_t sinkCount() const { return m_sinks.size(); }

  private:
    struct Sink {
        uint32_t cookie;
        IDispatch* dispatch;
    };
    IID m_events;
    std::vector<Sink> m_sinks;
    uint32_t m_nextCookie = 1;
};

}  // namespace qvcom

}  // namespace quorvan
