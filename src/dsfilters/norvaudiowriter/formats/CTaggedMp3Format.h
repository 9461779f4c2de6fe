// CTaggedMp3Format: MP3 output with the metadata that today's players read:
// an ID3v2.3 tag in front, an Info/Xing frame before the first audio frame,
// and the ID3v1 trailer unless it is turned off.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CMp3Format.h"

#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"
#include "dsfilters/norvaudiowriter/meta/CMpegAudioFrameHeader.h"
#include "dsfilters/norvaudiowriter/meta/CMpegAudioStreamScanner.h"

class CBaseCommonAudioComments;

// WRITERFORMAT_MP3 with the options the output began with:
//   [ID3v2.3 tag + padding] [Info/Xing frame] <the stream> [ID3v1 trailer]
// KAWRITER_META_ID3V2: the tag is written at Begin from the comments as they
// are then, with kId3v2Padding bytes of room; at the finish it is built again
// from the current comments and rewritten in place when it fits that room,
// else the first one stays and Finish answers KAWRITER_S_ID3V2_KEPT. The
// stream never moves. With no comment at the open the tag still has a frame
// (CId3v2TagBuilder), so comments set later find the room. The ID3v1 trailer
// then has four zero bytes for a missing year instead of 1901.
// KAWRITER_META_XING: the first bytes of the stream are held back until they
// show a layer III frame header confirmed by the header that follows it (at
// most one frame and four bytes, however the samples cut them), or until
// Rest or Finish, or until they cannot start a stream; if they start one, a
// frame is reserved in front of them, holding an empty Info frame until the
// counts are known. Every accepted byte then goes through a frame scanner;
// Rest and Finish write the frame with the frames, bytes and seek table so
// far; the first write after a Rest empties it again, so the counts are
// never fewer than the file holds. Where the stream's own bit rate leaves the
// frame no room for the seek table, the frame has the short form
// (CXingFrameBuilder). A stream that is not layer III gets no frame, and one that stops
// being a sequence of frames keeps the empty Info frame.
// KAWRITER_META_NO_ID3V1: no trailer at the finish.
// With no options the file is what CMp3Format writes.
class CTaggedMp3Format : public CMp3Format {
public:
    // None is owned; all belong to the filter and outlive the format. The
    // options are copied at each Begin.
    CTaggedMp3Format(CMp3Trailer *pTrailer, CBaseCommonAudioComments *pComments,
                     const CMetadataOptions *pOptions);

    HRESULT Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                  const WCHAR *pszFileName) override;
    HRESULT Write(const BYTE *pData, ULONG cbData) override;
    HRESULT Rest() override;
    HRESULT Finish() override;
    // Bytes held back count as taken.
    ULONGLONG DataBytes() const override;
    // The first frame waits for the Info frame, so offsets move.
    bool NextSampleOffset(ULONGLONG * /*pOffset*/) const override { return false; }

    static const ULONG kId3v2Padding = 2048;

protected:
    HRESULT WriteLeading() override;
    HRESULT RewriteLeading() override;
    // Beside the ID3v2 tag, the trailer writes no invented year.
    bool UnknownYearAsZeros() const override;
    // KAWRITER_META_NO_ID3V1 leaves the trailer out.
    bool CarriesTrailer() const override;

private:
    // The bytes held back are enough to tell whether they start a stream.
    bool EnoughToDecide() const;
    // Looks at the bytes held back and reserves the frame when they start a
    // layer III stream.
    HRESULT ReserveXing();
    // Decides with what is held back (at Rest and Finish), then writes it.
    HRESULT DecideAndFlush();
    // Writes the bytes held back, once the frame is decided.
    HRESULT FlushPending();
    // Writes the frame with what the scanner has seen, then returns to the
    // end of the stream.
    HRESULT UpdateXing();
    // Writes bytes at an offset inside the leading bytes; the position is
    // then at the end of the stream again, or marked lost.
    HRESULT PutAt(ULONGLONG offset, const std::vector<BYTE> &bytes);

    const CMetadataOptions *const m_pOptions;
    CMetadataOptions m_Options;  // as the current output began
    ULONG m_cbId3v2;             // the tag's room at the front; 0 without one
    bool m_bXingUndecided;       // the first bytes are still being gathered
    std::vector<BYTE> m_Pending; // taken but not yet written: the first bytes
    bool m_bXingReserved;
    bool m_bXingCounted; // the frame holds counts (after a Rest)
    CMpegAudioFrameHeader m_XingHeader;
    CMpegAudioStreamScanner m_Scanner;
    bool m_bId3v2Kept; // the finish could not fit the current comments
};
