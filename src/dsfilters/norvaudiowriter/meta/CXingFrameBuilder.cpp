// CXingFrameBuilder: the Info or Xing frame in front of MPEG audio layer III.
#include "dsfilters/norvaudiowriter/meta/CXingFrameBuilder.h"

#include <cstring>
#include <new>

namespace {
void PutBE32(BYTE *p, DWORD value) {
    p[0] = static_cast<BYTE>(value >> 24);
    p[1] = static_cast<BYTE>(value >> 16);
    p[2] = static_cast<BYTE>(value >> 8);
    p[3] = static_cast<BYTE>(value);
}
} // namespace

DWORD CXingFrameBuilder::TagOffset(const CMpegAudioFrameHeader &frameHeader) {
    const bool bMono = frameHeader.GetChannelMode() == CMpegAudioFrameHeader::Mono;
    DWORD side;
    if (frameHeader.GetVersion() == CMpegAudioFrameHeader::Mpeg1)
        side = bMono ? 17 : 32;
    else
        side = bMono ? 9 : 17;
    return 4 + side;
}

bool CXingFrameBuilder::Plan(const CMpegAudioFrameHeader &first,
                             CMpegAudioFrameHeader *pFrameHeader) {
    if (first.Layer() != 3)
        return false;
    CMpegAudioFrameHeader header = first;
    header.SetProtected(false);
    header.SetPadded(false);
    if (header.FrameLength() < TagOffset(header) + kShortFieldsSize) {
        const DWORD needed = TagOffset(header) + kFieldsSize;
        for (int index = 1; index <= 14; index++) {
            header.SetBitrateIndex(index);
            if (header.FrameLength() >= needed)
                break;
        }
        if (header.FrameLength() < needed)
            return false;
    }
    *pFrameHeader = header;
    return true;
}

HRESULT CXingFrameBuilder::Build(const CMpegAudioFrameHeader &frameHeader, bool bVariableBitrate,
                                 DWORD frames, DWORD bytes, const BYTE *pToc,
                                 std::vector<BYTE> *pFrame) {
    const HRESULT hr = Frame(frameHeader, bVariableBitrate ? "Xing" : "Info", pFrame);
    if (FAILED(hr))
        return hr;
    const DWORD at = TagOffset(frameHeader);
    BYTE *p = pFrame->data();
    const bool bToc = HasToc(frameHeader);
    PutBE32(&p[at + 4], bToc ? kFlags : kShortFlags);
    PutBE32(&p[at + 8], frames);
    PutBE32(&p[at + 12], bytes);
    if (bToc && pToc != nullptr)
        std::memcpy(&p[at + 16], pToc, 100);
    return S_OK;
}

bool CXingFrameBuilder::HasToc(const CMpegAudioFrameHeader &frameHeader) {
    return frameHeader.FrameLength() >= TagOffset(frameHeader) + kFieldsSize;
}

HRESULT CXingFrameBuilder::BuildEmpty(const CMpegAudioFrameHeader &frameHeader,
                                      std::vector<BYTE> *pFrame) {
    return Frame(frameHeader, "Info", pFrame);
}

HRESULT CXingFrameBuilder::Frame(const CMpegAudioFrameHeader &frameHeader, const char *pszId,
                                 std::vector<BYTE> *pFrame) {
    if (pFrame == nullptr)
        return E_POINTER;
    const DWORD cbFrame = frameHeader.FrameLength();
    const DWORD at = TagOffset(frameHeader);
    if (cbFrame < at + kShortFieldsSize)
        return E_INVALIDARG;
    try {
        std::vector<BYTE> frame(cbFrame, 0);
        frameHeader.Write(&frame[0]);
        std::memcpy(&frame[at], pszId, 4);
        pFrame->swap(frame);
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
