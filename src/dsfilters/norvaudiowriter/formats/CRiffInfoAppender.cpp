// CRiffInfoAppender: puts the LIST/INFO chunk behind the data of a RIFF file.
#include "dsfilters/norvaudiowriter/formats/CRiffInfoAppender.h"

#include "common/audio/CAudioCommentSet.h"
#include "common/fileio/CBaseByteSink.h"
#include "dsfilters/norvaudiowriter/meta/CRiffInfoBuilder.h"

#include <vector>

HRESULT CRiffInfoAppender::Append(CBaseByteSink *pSink, ULONGLONG cbData,
                                  CBaseCommonAudioComments *pStore, ULONGLONG cbMost,
                                  ULONGLONG *pcbAppended) {
    *pcbAppended = 0;
    CAudioCommentSet comments;
    HRESULT hr = comments.Read(pStore);
    std::vector<BYTE> chunk;
    if (SUCCEEDED(hr))
        hr = CRiffInfoBuilder::Build(comments, &chunk);
    if (FAILED(hr) || chunk.empty())
        return hr;
    // Every chunk starts at an even offset: data of odd length is followed
    // by one pad byte, which the data chunk's size does not count.
    if (cbData & 1)
        chunk.insert(chunk.begin(), 0);
    if (chunk.size() > cbMost)
        return S_OK;
    hr = pSink->PutBytes(chunk.data(), static_cast<ULONG>(chunk.size()));
    if (SUCCEEDED(hr))
        *pcbAppended = chunk.size();
    return hr;
}
