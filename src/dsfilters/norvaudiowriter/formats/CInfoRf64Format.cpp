// CInfoRf64Format: the RF64 layout with the metadata chunk writers.
#include "dsfilters/norvaudiowriter/formats/CInfoRf64Format.h"

#include "dsfilters/norvaudiowriter/formats/CInfoWavFormat.h"

// Builds the RF64 layout on the given clock, then has CInfoWavFormat's static helper add the
// metadata writers, so both layouts get them in one order.
CInfoRf64Format::CInfoRf64Format(CBaseCommonAudioComments *pComments,
                                 const CMetadataOptions *pOptions, CBaseMilliClock *pClock,
                                 const CRiffFileNotes *pNotes)
    : CRf64Format(pClock) {
    CInfoWavFormat::AddMetadataWriters(this, pComments, pOptions, pNotes);
}
