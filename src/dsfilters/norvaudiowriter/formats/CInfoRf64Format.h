// CInfoRf64Format: RF64 output carrying the same metadata chunks as WAV.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CRf64Format.h"

#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"

class CBaseCommonAudioComments;
struct CRiffFileNotes;

// WRITERFORMAT_RF64 with the chunk writers of CInfoWavFormat: bext after the
// JUNK/ds64 room, the text chunks and the markers behind the data, counted in
// the RIFF size (in the ds64 chunk's once the file is RF64). Past 4 GiB the
// chunks behind the data are still written; a marker whose frame 32 bits
// cannot hold is left out.
class CInfoRf64Format : public CRf64Format {
public:
    // None is owned; as CInfoWavFormat.
    CInfoRf64Format(CBaseCommonAudioComments *pComments, const CMetadataOptions *pOptions,
                    CBaseMilliClock *pClock = nullptr, const CRiffFileNotes *pNotes = nullptr);
};
