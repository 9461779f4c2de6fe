// CRecordingSource: the answers that most sources share.
#include "CRecordingSource.h"

CRecordingSource::~CRecordingSource() = default;

// Leaves *pWhy untouched, since nothing is refused.
bool CRecordingSource::AcceptOutput(const std::wstring &, std::wstring *) const {
    return true;
}

// Hands back the caller's own object by reference, so the result lives only as long as `format`
// does.
const GUID &CRecordingSource::ConnectingFormat(const GUID &format) const {
    return format;
}

bool CRecordingSource::Reached(REFERENCE_TIME) const {
    return false;
}

bool CRecordingSource::AllIn(REFERENCE_TIME) const {
    return false;
}

// Ignores the byte count; a source that can fall short must override this.
CRecordingSource::Delivery CRecordingSource::Check(LONGLONG, const WAVEFORMATEX &,
                                                   std::wstring *) const {
    return DeliveredWhole;
}
