// CWmaFileWriter: the output sink of Windows Media Audio. It takes the same
// calls as the file sink and drives the Windows Media Format runtime writer,
// which encodes the blocks and lays out the file.

#pragma once

#include "common/fileio/CBaseFileIO32.h"
#include "dsbase/CCritSec.h"
#include "dsfilters/norvaudiowriter/wma/CWmfProfileGenerator.h"

// windows.h first: mmreg.h relies on its types.
#include <windows.h>
#include <mmreg.h>

struct IWMWriter;
struct IWMWriterFileSink;
struct IDSFCommonAudioComments;

// The filter selects this sink for Windows Media Audio output and drives it
// through the sink contract, like the file sink. Open creates the runtime
// writer with its file sink and a profile (built from the held input format
// and settings, or a system profile by bit rate); StartWriting stores the
// comments as header attributes and begins writing; each Write becomes one
// runtime sample whose time follows from the bytes written before it.
class CWmaFileWriter : public CBaseFileIO32Writer, public CBaseFileIO32Controls {
public:
    // pComments is the filter's comments store (not counted: the filter owns both).
    explicit CWmaFileWriter(IDSFCommonAudioComments *pComments);
    virtual ~CWmaFileWriter();

    // CBaseFileIO32Writer
    LONG Write(const void *pData, ULONG count) override;

    // CBaseFileIO32Controls
    HRESULT Open(const WCHAR *pszFileName, DWORD dwAccess) override;
    HRESULT OpenA(const char *pszFileName, DWORD dwAccess) override;
    void Close() override;
    LONGLONG Seek64(LONGLONG llPosition, DWORD dwUnused) override;
    LONG Seek(LONG lPosition, DWORD dwUnused) override;
    LONG GetSize() override;
    LONGLONG GetSectorCount() override;
    LONGLONG GetSize64() override;
    const char *GetFileNameA() override;
    DWORD GetAccess() override;

    // Takes the input format with a bit rate and VBR mode (a negative bit rate
    // keeps the held ones). S_FALSE when open with the same format, E_FAIL when
    // open with another.
    HRESULT SetInputFormat(const WAVEFORMATEX *pFormat, LONG bitRate, LONG vbrMode);
    // As above, for a format block of cbFormat bytes (a connection's block may
    // be 14 or 16 bytes): copies as far as cbFormat reaches and zeroes the rest
    // of the 18 bytes. The three-argument form means cbFormat 18.
    HRESULT SetInputFormat(const WAVEFORMATEX *pFormat, ULONG cbFormat, LONG bitRate, LONG vbrMode);
    // Writes the comments as header attributes and begins writing; called right
    // after a successful Open. NS_E_INVALID_INPUT_FORMAT when no input format has
    // been accepted: the runtime would encode the bytes as some other format.
    HRESULT StartWriting();
    // Close, answering the failure of IWMWriter::EndWriting (the file is then
    // not finished); S_OK also on a closed sink.
    HRESULT End();

private:
    HRESULT WriteAttributes();
    HRESULT DeliverSample(struct INSSBuffer *pBuffer);

    IWMWriter *m_pWMWriter;           // counted; NULL while closed
    IWMWriterFileSink *m_pWMFileSink; // counted; NULL while closed
    DWORD m_dwInputNumber;
    ULONGLONG m_rtNextSample; // 100 ns units
    bool m_bDiscontinuity;
    WAVEFORMATEX m_InputFormat; // 18 bytes, no extension
    LONG m_nBitRate;
    LONG m_nVbrMode;
    bool m_bWriting;
    // Guards every member; held for the whole of each operation. Taken after
    // the filter's locks and before the comments store's lock.
    CCritSec m_csSink;
    CWmfProfileGenerator m_ProfileGenerator;
    IDSFCommonAudioComments *m_pComments; // weak
};
