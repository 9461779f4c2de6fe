// CBaseMilliClock: the system's millisecond clock.
#include "dsfilters/norvaudiowriter/formats/CBaseMilliClock.h"

namespace {

// One stateless object, built at the first call of System, answers every reading from the system's
// tick count.
class CSystemMilliClock : public CBaseMilliClock {
public:
    ULONGLONG NowMs() override { return GetTickCount64(); }
};

} // namespace

CBaseMilliClock &CBaseMilliClock::System() {
    static CSystemMilliClock s_Clock;
    return s_Clock;
}
