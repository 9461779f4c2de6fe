// CBextChunkWriter: the bext chunk from the comments, the origin and the format.
#include "dsfilters/norvaudiowriter/formats/CBextChunkWriter.h"

#include "dsfilters/norvaudiowriter/formats/CRiffBytes.h"
#include "dsfilters/norvaudiowriter/formats/CRiffFileNotes.h"

// Builds the bext chunk into the caller's header before an output starts. Comments, coding history
// and origin are gathered in one Fields value, and the chunk is laid out from it as the last step,
// so a failure while gathering leaves the header empty. The part is reported only after the build
// succeeded.
CBextChunkWriter::CBextChunkWriter(CBaseCommonAudioComments *pStore,
                                   const CMetadataOptions *pOptions, const CRiffFileNotes *pNotes)
    : m_pStore(pStore), m_pOptions(pOptions), m_pNotes(pNotes) {}

HRESULT CBextChunkWriter::BeginOutput(const BYTE *pFormat, ULONG cbFormat,
                                      std::vector<BYTE> *pHeader, Written *pWritten) {
    // Both results are reset before the options are looked at, so an output without bext gets
    // S_OK, an empty header and no part.
    pHeader->clear();
    *pWritten = Written();
    if (m_pOptions == nullptr || !m_pOptions->Has(KAWRITER_META_BEXT))
        return S_OK;
    CBextChunkBuilder::Fields fields;
    HRESULT hr = CBextChunkBuilder::ReadComments(m_pStore, &fields);
    if (FAILED(hr))
        return hr;
    // A history only for PCM and float; other formats get the chunk without.
    hr = CBextChunkBuilder::CodingHistoryFor(reinterpret_cast<const WAVEFORMATEX *>(pFormat),
                                             cbFormat, &fields.codingHistory);
    if (FAILED(hr))
        return hr;
    if (m_pNotes != nullptr && m_pNotes->bOrigin) {
        fields.origin = m_pNotes->origin;
    } else {
        SYSTEMTIME now;
        GetLocalTime(&now);
        // Bytes 4 to 7 of the format block are nSamplesPerSec; a rate of 0 goes on as 1.
        const DWORD nSamplesPerSec = CRiffBytes::Get32(pFormat + 4);
        hr = CBextChunkBuilder::OriginFromClock(now, 0, nSamplesPerSec != 0 ? nSamplesPerSec : 1,
                                                &fields.origin);
        if (FAILED(hr))
            return hr;
    }
    hr = CBextChunkBuilder::Build(fields, pHeader);
    if (FAILED(hr))
        return hr;
    pWritten->dwParts = KAWRITER_WROTE_BEXT;
    return S_OK;
}
