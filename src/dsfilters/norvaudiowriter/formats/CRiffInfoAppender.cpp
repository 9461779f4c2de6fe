// CRiffInfoAppender: the LIST/INFO and "id3 " chunks from the comments.
#include "dsfilters/norvaudiowriter/formats/CRiffInfoAppender.h"

#include "common/audio/CAudioCommentSet.h"
#include "dsfilters/norvaudiowriter/meta/CId3v2TagBuilder.h"
#include "dsfilters/norvaudiowriter/meta/CRiffInfoBuilder.h"

#include <new>

// Turns the comment store's text into RIFF chunks in two stages. BeginOutput takes a copy of the
// options and leaves the header to the base class; AfterData reads the comments when it is called,
// so text set during the output still counts. It gathers the chunks in a local buffer and hands
// them over together, reporting which parts and INFO fields went in.
CRiffInfoAppender::CRiffInfoAppender(CBaseCommonAudioComments *pStore,
                                     const CMetadataOptions *pOptions)
    : m_pStore(pStore), m_pOptions(pOptions), m_Options() {}

HRESULT CRiffInfoAppender::BeginOutput(const BYTE *pFormat, ULONG cbFormat,
                                       std::vector<BYTE> *pHeader, Written *pWritten) {
    m_Options = m_pOptions != nullptr ? *m_pOptions : CMetadataOptions();
    return CRiffChunkWriter::BeginOutput(pFormat, cbFormat, pHeader, pWritten);
}

HRESULT CRiffInfoAppender::AfterData(ULONGLONG /*cbData*/, std::vector<BYTE> *pChunks,
                                     Written *pWritten) {
    *pWritten = Written();
    const bool bInfo = m_Options.Has(KAWRITER_META_RIFF_INFO);
    const bool bId3 = m_Options.Has(KAWRITER_META_ID3_CHUNK);
    // With both options off, the comment store is not read, so it cannot fail the finish.
    if (!bInfo && !bId3)
        return S_OK;
    CAudioCommentSet comments;
    HRESULT hr = comments.Read(m_pStore);
    if (FAILED(hr))
        return hr;
    std::vector<BYTE> chunks;
    DWORD dwInfoFields = 0, dwParts = 0;
    if (bInfo) {
        hr = CRiffInfoBuilder::Build(comments, bId3, &chunks, &dwInfoFields);
        if (FAILED(hr))
            return hr;
        // Build can succeed and yield no bytes; the part is reported only when a chunk exists.
        if (!chunks.empty())
            dwParts |= KAWRITER_WROTE_RIFF_INFO;
    }
    try {
        if (bId3 && CId3v2TagBuilder::HasText(comments)) {
            std::vector<BYTE> tag;
            hr = CId3v2TagBuilder::Build(comments, m_Options.szLanguage, 0, &tag);
            if (FAILED(hr))
                return hr;
            const DWORD cbTag = static_cast<DWORD>(tag.size());
            // The size is little-endian and leaves out the pad byte: a 301-byte tag (0x12D) is
            // stored as 2D 01 00 00, then padded to 302.
            const BYTE head[8] = {'i',
                                  'd',
                                  '3',
                                  ' ',
                                  static_cast<BYTE>(cbTag),
                                  static_cast<BYTE>(cbTag >> 8),
                                  static_cast<BYTE>(cbTag >> 16),
                                  static_cast<BYTE>(cbTag >> 24)};
            chunks.insert(chunks.end(), head, head + 8);
            chunks.insert(chunks.end(), tag.begin(), tag.end());
            if (cbTag & 1)
                chunks.push_back(0);
            dwParts |= KAWRITER_WROTE_ID3_CHUNK;
        }
        // Nothing reaches the caller's buffer until both chunks are built, so an earlier failure
        // leaves it unchanged and *pWritten empty.
        pChunks->insert(pChunks->end(), chunks.begin(), chunks.end());
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    pWritten->dwParts = dwParts;
    pWritten->dwInfoFields = dwInfoFields;
    return S_OK;
}
