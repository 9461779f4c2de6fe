// CBaseFileFormat: what every file-based output format shares: the sink, the
// count of sample bytes, and a position that never drifts from that count.
#pragma once

#include "dsfilters/norvaudiowriter/formats/CBaseOutputFormat.h"

#include "common/fileio/CBaseByteSink.h"

// The file is leading bytes (a header, or nothing), then the sample bytes,
// then whatever the format appends at the finish. After a failed write the
// file position is wherever the system left it, so the next write first
// returns to the end of the bytes taken: a file holds exactly the accepted
// sample bytes after its leading bytes, never a torn piece of a refused one.
class CBaseFileFormat : public CBaseOutputFormat {
public:
    HRESULT Write(const BYTE *pData, ULONG cbData) override;
    ULONGLONG DataBytes() const override { return m_cbData; }
    DWORD WrittenParts() const override { return m_dwWrittenParts; }
    DWORD InfoFields() const override { return m_dwInfoFields; }
    bool NextSampleOffset(ULONGLONG *pOffset) const override;

protected:
    CBaseFileFormat();

    // Takes the sink (open at offset 0) and shortens the file to nothing, so
    // that an older, longer file leaves no tail behind the new output even
    // when the writing is cut off before the finish.
    HRESULT BeginFile(CBaseByteSink *pSink);
    // Writes leading bytes (at Begin, at the current position) and counts
    // them in the offset at which the sample bytes start.
    HRESULT PutLeading(const void *pData, ULONG cb);
    // Puts the position back at the end of the sample bytes when a failure
    // may have moved it.
    HRESULT ReturnToDataEnd();
    // Ends the file at the current position, unless a failure left the
    // position unknown (cutting there could cut into the data).
    HRESULT CutHere();
    // Closes the sink and forgets it.
    void CloseFile();
    // CutHere and CloseFile; answers hrSoFar when that is a failure, else
    // the cut's answer.
    HRESULT EndFile(HRESULT hrSoFar);
    bool Begun() const { return m_pSink != nullptr; }
    // The report of what the file carries; only the sample path and the
    // finish change it (a single writer), other threads only read it.
    void NoteWritten(DWORD dwParts) { m_dwWrittenParts = m_dwWrittenParts | dwParts; }
    void NoteRemoved(DWORD dwParts) { m_dwWrittenParts = m_dwWrittenParts & ~dwParts; }
    void NoteInfoFields(DWORD dwFields) { m_dwInfoFields = dwFields; }

    // Called after every sample write that succeeded (the crash-safe header
    // refresh of WAV). Its failure is the write's answer; the bytes count.
    virtual HRESULT AfterWrite() { return S_OK; }

    CBaseByteSink *m_pSink; // not owned; set from Begin to Finish
    ULONGLONG m_cbLead;     // offset of the first sample byte
    ULONGLONG m_cbData;     // sample bytes taken
    bool m_bPositionLost;   // a failure may have left the position elsewhere

private:
    // KAWRITER_WROTE_* and the INFO fields of the output, reset by BeginFile.
    volatile DWORD m_dwWrittenParts;
    volatile DWORD m_dwInfoFields;
};
