// CTaggedMp3Format: the ID3v2.3 tag, the Info/Xing frame and the trailer
// option around the MP3 stream.
#include "dsfilters/norvaudiowriter/formats/CTaggedMp3Format.h"

#include "common/audio/CAudioCommentSet.h"
#include "common/audio/CBaseCommonAudioComments.h"
#include "dsfilters/norvaudiowriter/formats/CMp3Trailer.h"
#include "dsfilters/norvaudiowriter/meta/CId3v2TagBuilder.h"
#include "dsfilters/norvaudiowriter/meta/CXingFrameBuilder.h"

#include <new>
#include <vector>

CTaggedMp3Format::CTaggedMp3Format(CMp3Trailer *pTrailer, CBaseCommonAudioComments *pComments,
                                   const CMetadataOptions *pOptions)
    : CMp3Format(pTrailer, pComments), m_pOptions(pOptions), m_Options(), m_cbId3v2(0),
      m_bXingUndecided(false), m_bXingReserved(false), m_bXingCounted(false), m_XingHeader(),
      m_Scanner(), m_bId3v2Kept(false) {}

HRESULT CTaggedMp3Format::Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                                const WCHAR *pszFileName) {
    m_Options = m_pOptions != nullptr ? *m_pOptions : CMetadataOptions();
    m_cbId3v2 = 0;
    m_bXingUndecided = m_Options.Has(KAWRITER_META_XING);
    m_bXingReserved = false;
    m_bXingCounted = false;
    m_Pending.clear();
    m_Scanner.Reset();
    m_bId3v2Kept = false;
    return CMp3Format::Begin(pFormat, cbFormat, pSink, pszFileName);
}

HRESULT CTaggedMp3Format::WriteLeading() {
    if (!m_Options.Has(KAWRITER_META_ID3V2))
        return S_OK;
    CAudioCommentSet comments;
    HRESULT hr = comments.Read(m_pComments);
    std::vector<BYTE> tag;
    if (SUCCEEDED(hr))
        hr = CId3v2TagBuilder::Build(comments, m_Options.szLanguage, kId3v2Padding, &tag);
    if (SUCCEEDED(hr))
        hr = PutLeading(tag.data(), static_cast<ULONG>(tag.size()));
    if (SUCCEEDED(hr)) {
        m_cbId3v2 = static_cast<ULONG>(tag.size());
        NoteWritten(KAWRITER_WROTE_ID3V2);
    }
    return hr;
}

bool CTaggedMp3Format::EnoughToDecide() const {
    if (m_Pending.size() < 4)
        return false;
    CMpegAudioFrameHeader first;
    if (!first.Parse(m_Pending.data()))
        return true;
    return m_Pending.size() >= static_cast<size_t>(first.FrameLength()) + 4;
}

HRESULT CTaggedMp3Format::ReserveXing() {
    CMpegAudioFrameHeader first, next;
    const size_t cb = m_Pending.size();
    if (cb < 4 || !first.Parse(m_Pending.data()))
        return S_OK;
    const size_t cbFrame = first.FrameLength();
    if (cb >= cbFrame + 4 && (!next.Parse(&m_Pending[cbFrame]) || !next.SameStream(first)))
        return S_OK;
    if (!CXingFrameBuilder::Plan(first, &m_XingHeader))
        return S_OK;
    std::vector<BYTE> frame;
    HRESULT hr = CXingFrameBuilder::BuildEmpty(m_XingHeader, &frame);
    if (SUCCEEDED(hr))
        hr = ReturnToDataEnd();
    if (SUCCEEDED(hr))
        hr = PutLeading(frame.data(), static_cast<ULONG>(frame.size()));
    if (FAILED(hr)) {
        // The next attempt starts again from the end of the leading bytes.
        m_bPositionLost = true;
        return hr;
    }
    m_bXingReserved = true;
    NoteWritten(KAWRITER_WROTE_XING);
    return S_OK;
}

HRESULT CTaggedMp3Format::FlushPending() {
    if (m_Pending.empty())
        return S_OK;
    HRESULT hr = CMp3Format::Write(m_Pending.data(), static_cast<ULONG>(m_Pending.size()));
    if (FAILED(hr))
        return hr;
    if (m_bXingReserved)
        m_Scanner.Feed(m_Pending.data(), m_Pending.size());
    m_Pending.clear();
    return S_OK;
}

HRESULT CTaggedMp3Format::DecideAndFlush() {
    if (m_bXingUndecided && !m_Pending.empty()) {
        HRESULT hr = ReserveXing();
        if (FAILED(hr))
            return hr;
        m_bXingUndecided = false;
    }
    return FlushPending();
}

ULONGLONG CTaggedMp3Format::DataBytes() const {
    return CMp3Format::DataBytes() + m_Pending.size();
}

HRESULT CTaggedMp3Format::Write(const BYTE *pData, ULONG cbData) {
    if (!Begun())
        return E_UNEXPECTED;
    if (cbData == 0)
        return S_OK;
    if (m_bXingUndecided) {
        const size_t cbBefore = m_Pending.size();
        try {
            m_Pending.insert(m_Pending.end(), pData, pData + cbData);
        } catch (const std::bad_alloc &) {
            return E_OUTOFMEMORY;
        }
        if (!EnoughToDecide())
            return S_OK;
        HRESULT hr = ReserveXing();
        if (SUCCEEDED(hr)) {
            m_bXingUndecided = false;
            hr = FlushPending();
        }
        // A failure takes none of this sample's bytes; those held back
        // before it stay held and are written by the next call.
        if (FAILED(hr))
            m_Pending.resize(cbBefore);
        return hr;
    }
    HRESULT hr = FlushPending();
    if (SUCCEEDED(hr) && m_bXingCounted) {
        // Writing resumes after a Rest: until the next Rest or the finish,
        // the frame says nothing rather than a length the file has outgrown,
        // so a file cut off by a crash is measured from its stream.
        std::vector<BYTE> frame;
        hr = CXingFrameBuilder::BuildEmpty(m_XingHeader, &frame);
        if (SUCCEEDED(hr))
            hr = PutAt(m_cbId3v2, frame);
        if (SUCCEEDED(hr))
            m_bXingCounted = false;
    }
    if (SUCCEEDED(hr))
        hr = CMp3Format::Write(pData, cbData);
    if (SUCCEEDED(hr) && m_bXingReserved)
        m_Scanner.Feed(pData, cbData);
    return hr;
}

HRESULT CTaggedMp3Format::PutAt(ULONGLONG offset, const std::vector<BYTE> &bytes) {
    // Until the position is back at the end of the stream, a failure leaves
    // it unknown, and the next write or the finish returns there first.
    m_bPositionLost = true;
    HRESULT hr = m_pSink->SeekTo(offset);
    if (SUCCEEDED(hr))
        hr = m_pSink->PutBytes(bytes.data(), static_cast<ULONG>(bytes.size()));
    if (SUCCEEDED(hr))
        hr = ReturnToDataEnd();
    return hr;
}

HRESULT CTaggedMp3Format::UpdateXing() {
    if (!m_bXingReserved)
        return S_OK;
    std::vector<BYTE> frame;
    HRESULT hr;
    const bool bCounted = !m_Scanner.Lost() && m_Scanner.Frames() != 0;
    if (!bCounted) {
        hr = CXingFrameBuilder::BuildEmpty(m_XingHeader, &frame);
    } else {
        const ULONG cbFrame = m_XingHeader.FrameLength();
        const ULONGLONG cbAll = cbFrame + m_Scanner.Bytes();
        BYTE toc[100];
        m_Scanner.BuildToc(cbFrame, toc);
        hr = CXingFrameBuilder::Build(
            m_XingHeader, m_Scanner.VariableBitrate(), m_Scanner.Frames(),
            cbAll > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(cbAll), toc, &frame);
    }
    if (SUCCEEDED(hr))
        hr = PutAt(m_cbId3v2, frame);
    if (SUCCEEDED(hr))
        m_bXingCounted = bCounted;
    return hr;
}

HRESULT CTaggedMp3Format::RewriteLeading() {
    HRESULT hr = S_OK;
    if (m_cbId3v2 != 0) {
        CAudioCommentSet comments;
        std::vector<BYTE> tag;
        hr = comments.Read(m_pComments);
        if (SUCCEEDED(hr))
            hr = CId3v2TagBuilder::BuildInto(comments, m_Options.szLanguage, m_cbId3v2, &tag);
        if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) {
            m_bId3v2Kept = true;
            hr = S_OK;
        } else if (SUCCEEDED(hr)) {
            hr = PutAt(0, tag);
        }
    }
    const HRESULT hrXing = UpdateXing();
    return FAILED(hr) ? hr : hrXing;
}

bool CTaggedMp3Format::UnknownYearAsZeros() const {
    return m_Options.Has(KAWRITER_META_ID3V2);
}

bool CTaggedMp3Format::CarriesTrailer() const {
    return !m_Options.Has(KAWRITER_META_NO_ID3V1);
}

HRESULT CTaggedMp3Format::Rest() {
    // After Stop the file is complete as it stands: the frame tells what is
    // in it so far.
    if (!Begun())
        return S_OK;
    HRESULT hr = DecideAndFlush();
    if (SUCCEEDED(hr))
        hr = ReturnToDataEnd();
    if (SUCCEEDED(hr))
        hr = UpdateXing();
    return hr;
}

HRESULT CTaggedMp3Format::Finish() {
    // Bytes still held back go in first; if they cannot be written the file
    // is still finished around what it holds.
    HRESULT hrFlush = Begun() ? DecideAndFlush() : S_OK;
    m_Pending.clear();
    m_bXingUndecided = false;
    HRESULT hr = CMp3Format::Finish();
    if (FAILED(hrFlush))
        hr = hrFlush;
    const bool bKept = m_bId3v2Kept;
    m_bId3v2Kept = false;
    return SUCCEEDED(hr) && bKept ? KAWRITER_S_ID3V2_KEPT : hr;
}
