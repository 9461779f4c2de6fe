// CRiffInfoAppender: puts the text chunks behind the data of a RIFF file.
#include "dsfilters/norvaudiowriter/formats/CRiffInfoAppender.h"

#include "common/audio/CAudioCommentSet.h"
#include "common/fileio/CBaseByteSink.h"
#include "dsfilters/norvaudiowriter/meta/CId3v2TagBuilder.h"
#include "dsfilters/norvaudiowriter/meta/CRiffInfoBuilder.h"

#include <new>
#include <vector>

HRESULT CRiffInfoAppender::Append(CBaseByteSink *pSink, ULONGLONG cbData,
                                  CBaseCommonAudioComments *pStore, const CMetadataOptions &options,
                                  ULONGLONG cbMost, Written *pWritten) {
    *pWritten = Written();
    const bool bInfo = options.Has(KAWRITER_META_RIFF_INFO);
    const bool bId3 = options.Has(KAWRITER_META_ID3_CHUNK);
    if (!bInfo && !bId3)
        return S_OK;
    CAudioCommentSet comments;
    HRESULT hr = comments.Read(pStore);
    if (FAILED(hr))
        return hr;
    std::vector<BYTE> chunks;
    DWORD dwInfoFields = 0, dwParts = 0;
    if (bInfo) {
        hr = CRiffInfoBuilder::Build(comments, bId3, &chunks, &dwInfoFields);
        if (FAILED(hr))
            return hr;
        if (!chunks.empty())
            dwParts |= KAWRITER_WROTE_RIFF_INFO;
    }
    if (bId3 && CId3v2TagBuilder::HasText(comments)) {
        std::vector<BYTE> tag;
        hr = CId3v2TagBuilder::Build(comments, options.szLanguage, 0, &tag);
        if (FAILED(hr))
            return hr;
        try {
            const DWORD cbTag = static_cast<DWORD>(tag.size());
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
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        }
        dwParts |= KAWRITER_WROTE_ID3_CHUNK;
    }
    if (chunks.empty())
        return S_OK;
    // Every chunk starts at an even offset: data of odd length is followed
    // by one pad byte, which the data chunk's size does not count.
    try {
        if (cbData & 1)
            chunks.insert(chunks.begin(), 0);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    if (chunks.size() > cbMost)
        return S_OK;
    hr = pSink->PutBytes(chunks.data(), static_cast<ULONG>(chunks.size()));
    if (FAILED(hr))
        return hr;
    pWritten->cbAppended = chunks.size();
    pWritten->dwParts = dwParts;
    pWritten->dwInfoFields = dwInfoFields;
    return S_OK;
}
