// CWmaFormat: Windows Media Audio output through the filter's WMA sink.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CBaseOutputFormat.h"

class CWmaFileWriter;

// WRITERFORMAT_WMA. The Windows Media runtime lays out the file itself, so
// this format writes through no byte sink: Begin opens the WMA sink on the
// name and begins writing (the comments go in as header attributes), each
// sample is handed to the encoder, and Finish closes the sink, which ends the
// runtime's file. The sink belongs to the filter, which also gives it the
// encoder settings; the sink keeps its own behaviour and lock.
class CWmaFormat : public CBaseOutputFormat {
public:
    explicit CWmaFormat(CWmaFileWriter *pSink);

    bool WritesThroughSink() const override { return false; }
    // The connection's format goes to the sink, which tries a profile for it.
    HRESULT AcceptConnection(const BYTE *pFormat, ULONG cbFormat) override;
    // The settings' PCM format, bit rate and VBR mode go to the sink.
    HRESULT AcceptSettings(const WAVEFORMATEX &format, LONG bitRate, LONG vbrMode,
                           DWORD value4) override;
    HRESULT Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                  const WCHAR *pszFileName) override;
    HRESULT Write(const BYTE *pData, ULONG cbData) override;
    HRESULT Rest() override;
    HRESULT Finish() override;
    ULONGLONG DataBytes() const override { return m_cbData; }
    // The size of the encoded file so far (0 when the runtime cannot say).
    LONGLONG FileBytes() override;

private:
    CWmaFileWriter *const m_pSink;
    bool m_bBegun;
    ULONGLONG m_cbData;
};
