// CEventDrain: event queue waiting and draining.
#include "CEventDrain.h"

#include <evcode.h>
#include <vfwmsgs.h>

// Polls a filter graph's event queue, either until a wanted code or a deadline (WaitFor,
// CollectUntil) or until the queue is empty (the drains). Each event read is taken off the queue
// for good, so one method's events are not seen by the next.
HRESULT CEventDrain::WaitFor(IMediaEvent *pEvent, long code, DWORD timeoutMs,
                             std::vector<long> *pSeen) {
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives
        // 0x20, 32 ms.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs)
            return VFW_E_TIMEOUT;
        long got = 0;
        LONG_PTR p1 = 0, p2 = 0;
        HRESULT hr = pEvent->GetEvent(&got, &p1, &p2, static_cast<long>(timeoutMs - elapsed));
        if (hr != S_OK) {
            // The runtime may answer at once with an empty queue (its event
            // handle stays signalled), so poll again until the deadline.
            Sleep(5);
            continue;
        }
        pEvent->FreeEventParams(got, p1, p2);
        if (pSeen)
            pSeen->push_back(got);
        // Tested before the aborts, so a caller that waits for EC_USERABORT itself gets S_OK and
        // not E_ABORT.
        if (got == code)
            return S_OK;
        if (got == EC_ERRORABORT || got == EC_USERABORT)
            return E_ABORT;
    }
}

std::vector<CEventDrain::Event> CEventDrain::CollectUntil(IMediaEvent *pEvent, long code,
                                                          DWORD timeoutMs, bool *pbArrived) {
    std::vector<Event> events;
    if (pbArrived)
        *pbArrived = false;
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD elapsed = GetTickCount() - start;
        // On timeout the events read so far are still returned, with *pbArrived left false.
        if (elapsed >= timeoutMs)
            return events;
        Event e = {};
        if (pEvent->GetEvent(&e.code, &e.param1, &e.param2,
                             static_cast<long>(timeoutMs - elapsed)) != S_OK) {
            Sleep(5); // as in WaitFor: an empty queue may answer at once
            continue;
        }
        // Parameters are freed before the event is stored, so a string or interface among them
        // must not be used from the result.
        pEvent->FreeEventParams(e.code, e.param1, e.param2);
        events.push_back(e);
        if (e.code == code) {
            if (pbArrived)
                *pbArrived = true;
            return events;
        }
    }
}

std::vector<CEventDrain::Event> CEventDrain::DrainEvents(IMediaEvent *pEvent) {
    std::vector<Event> events;
    Event e = {};
    // A zero timeout makes GetEvent return at once when nothing is queued, which ends the loop.
    while (pEvent->GetEvent(&e.code, &e.param1, &e.param2, 0) == S_OK) {
        pEvent->FreeEventParams(e.code, e.param1, e.param2);
        events.push_back(e);
    }
    return events;
}

std::vector<CEventDrain::Event> CEventDrain::DrainEvents(IMediaEvent *pEvent, long code) {
    std::vector<Event> matching;
    for (const Event &e : DrainEvents(pEvent))
        if (e.code == code)
            matching.push_back(e);
    return matching;
}

std::vector<long> CEventDrain::Drain(IMediaEvent *pEvent) {
    std::vector<long> codes;
    long got = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (pEvent->GetEvent(&got, &p1, &p2, 0) == S_OK) {
        pEvent->FreeEventParams(got, p1, p2);
        codes.push_back(got);
    }
    return codes;
}
