// CMp3Format: MPEG audio as it comes, followed by the trailer.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CBaseFileFormat.h"

class CBaseCommonAudioComments;
class CMp3Trailer;

// WRITERFORMAT_MP3: the compressed stream unchanged, then at the finish the
// trailer (an ID3v1 tag from the comments, or the block the application
// set). A stream is playable at every moment, so Rest has nothing to do.
//
// Bytes that belong in front of the stream (a tag, an info frame) go through
// WriteLeading at Begin and may be rewritten in place by RewriteLeading at the
// finish; the stream then starts after them. None here. The finish is the
// same for every MPEG layout: back to the end of the stream, the leading
// bytes rewritten, then the trailer where the layout carries one.
class CMp3Format : public CBaseFileFormat {
public:
    // Neither is owned; both belong to the filter and outlive the format.
    CMp3Format(CMp3Trailer *pTrailer, CBaseCommonAudioComments *pComments);

    HRESULT Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                  const WCHAR *pszFileName) override;
    HRESULT Rest() override;
    HRESULT Finish() override;

protected:
    // Writes the bytes in front of the stream with PutLeading. None here.
    virtual HRESULT WriteLeading() { return S_OK; }
    // At the finish, before the trailer: may seek into the leading bytes and
    // rewrite them, and must leave the position at the end of the stream.
    virtual HRESULT RewriteLeading() { return S_OK; }
    // The trailer's rule for a missing year (CMp3Trailer::BuildFromComments).
    virtual bool UnknownYearAsZeros() const { return false; }
    // Whether the finish appends the trailer; the trailer follows the
    // comments either way, so IKaMp3Tags reads what it holds or would hold.
    virtual bool CarriesTrailer() const { return true; }
    // Appends the trailer at the end of the stream (none when none is held);
    // a failure leaves the file ending with the stream.
    HRESULT PutTrailer();

    CMp3Trailer *const m_pTrailer;
    CBaseCommonAudioComments *const m_pComments;
};
