// CMp3Trailer: the held trailer and the tag built from the comments.
#include "dsfilters/norvaudiowriter/formats/CMp3Trailer.h"

#include "dsfilters/norvaudiowriter/CId3v1TagBuilder.h"

#include <cstring>

CMp3Trailer::CMp3Trailer() : m_Tag(), m_cbTag(0) {}

void CMp3Trailer::Set125(const BYTE *pTag) {
    // The block is the application's business: kept as given, with no check
    // for the "TAG" marker.
    std::memcpy(m_Tag, pTag, kShort);
    m_cbTag = kShort;
}

void CMp3Trailer::Set128(const BYTE *pTag) {
    std::memcpy(m_Tag, pTag, kFull);
    m_cbTag = kFull;
}

bool CMp3Trailer::Get125(BYTE *pTag) const {
    if (m_cbTag != kShort)
        return false;
    std::memcpy(pTag, m_Tag, kShort);
    return true;
}

bool CMp3Trailer::Get128(BYTE *pTag) const {
    if (m_cbTag != kFull)
        return false;
    std::memcpy(pTag, m_Tag, kFull);
    return true;
}

void CMp3Trailer::BuildFromComments(IDSFCommonAudioComments *pComments, bool bUnknownYearAsZeros) {
    // Comments, when there are any, win over a trailer set by the application.
    if (CId3v1TagBuilder::Build(pComments, m_Tag, bUnknownYearAsZeros) == S_OK)
        m_cbTag = kFull;
}
