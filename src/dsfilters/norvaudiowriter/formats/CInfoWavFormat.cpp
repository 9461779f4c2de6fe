// CInfoWavFormat: the metadata chunk writers of a RIFF layout.
#include "dsfilters/norvaudiowriter/formats/CInfoWavFormat.h"

#include "dsfilters/norvaudiowriter/formats/CBextChunkWriter.h"
#include "dsfilters/norvaudiowriter/formats/CCueChunkWriter.h"
#include "dsfilters/norvaudiowriter/formats/CRiffInfoAppender.h"

// Adds three metadata writers to a RIFF layout; the constructor uses the same static helper that
// CInfoRf64Format calls on itself. The base is built first, because the helper adds to a finished
// layout, which takes over each writer.
CInfoWavFormat::CInfoWavFormat(CBaseCommonAudioComments *pComments,
                               const CMetadataOptions *pOptions, CBaseMilliClock *pClock,
                               const CRiffFileNotes *pNotes)
    : CWavFormat(pClock) {
    AddMetadataWriters(this, pComments, pOptions, pNotes);
}

void CInfoWavFormat::AddMetadataWriters(CWavFormat *pLayout, CBaseCommonAudioComments *pComments,
                                        const CMetadataOptions *pOptions,
                                        const CRiffFileNotes *pNotes) {
    // The order of these calls is the order in which the layout asks the writers, so the text
    // chunks come before the markers.
    pLayout->AddChunkWriter(
        std::unique_ptr<CRiffChunkWriter>(new CBextChunkWriter(pComments, pOptions, pNotes)));
    pLayout->AddChunkWriter(
        std::unique_ptr<CRiffChunkWriter>(new CRiffInfoAppender(pComments, pOptions)));
    pLayout->AddChunkWriter(std::unique_ptr<CRiffChunkWriter>(new CCueChunkWriter(pNotes)));
}
