// CEventDrain: waits on a filter graph's event queue with a timeout.
#pragma once

#include <windows.h>

#include <control.h>

#include <vector>

// Reads events off IMediaEvent, freeing each one's parameters, until the
// wanted code arrives or the time is up. Aborts (EC_ERRORABORT, EC_USERABORT)
// end the wait early so a broken graph fails fast.
class CEventDrain {
public:
    // S_OK when code arrived; E_ABORT on an abort event; VFW_E_TIMEOUT else.
    // pSeen, when given, receives every code read.
    static HRESULT WaitFor(IMediaEvent *pEvent, long code, DWORD timeoutMs,
                           std::vector<long> *pSeen = nullptr);
    // Reads whatever is queued; returns the codes.
    static std::vector<long> Drain(IMediaEvent *pEvent);

    struct Event {
        long code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    // Reads whatever is queued, with the parameters (valid for events whose
    // parameters are plain values, such as EC_COMPLETE and EC_ERRORABORT).
    static std::vector<Event> DrainEvents(IMediaEvent *pEvent);
    // The events of DrainEvents with the given code.
    static std::vector<Event> DrainEvents(IMediaEvent *pEvent, long code);
    // Reads events, with their parameters, up to and including the first
    // one with code, aborts included; stops early only when timeoutMs is up,
    // which *pbArrived (when given) tells.
    static std::vector<Event> CollectUntil(IMediaEvent *pEvent, long code, DWORD timeoutMs,
                                           bool *pbArrived = nullptr);
};
