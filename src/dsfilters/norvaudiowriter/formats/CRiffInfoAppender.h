// CRiffInfoAppender: the text chunks (LIST/INFO, "id3 ") behind the data of a
// RIFF file.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CRiffChunkWriter.h"

#include "dsfilters/norvaudiowriter/meta/CMetadataOptions.h"

class CBaseCommonAudioComments;

// Carried by the WAV and RF64 layouts. With KAWRITER_META_RIFF_INFO the
// LIST/INFO chunk, with KAWRITER_META_ID3_CHUNK an "id3 " chunk holding an
// ID3v2.3 tag without padding (Unicode text where it needs it), in that order;
// an id3 chunk of odd size is followed by its own pad byte. Beside the id3
// chunk the INFO list holds only the fields the ANSI code page carries
// exactly. Nothing is written when no comment has text. The options are the
// ones the output began with.
class CRiffInfoAppender : public CRiffChunkWriter {
public:
    // Neither is owned; both belong to the filter and outlive the writer.
    CRiffInfoAppender(CBaseCommonAudioComments *pStore, const CMetadataOptions *pOptions);

    HRESULT BeginOutput(const BYTE *pFormat, ULONG cbFormat, std::vector<BYTE> *pHeader,
                        Written *pWritten) override;
    HRESULT AfterData(ULONGLONG cbData, std::vector<BYTE> *pChunks, Written *pWritten) override;

private:
    CBaseCommonAudioComments *const m_pStore;
    const CMetadataOptions *const m_pOptions;
    CMetadataOptions m_Options; // as the current output began
};
