// CKaWriteBehind: the write-behind path of one output: the queue, its writer
// thread, and the sinks through which that thread reaches the format and file.
#pragma once

#include "common/fileio/CBaseByteSink.h"
#include "common/fileio/CBaseWriteBehindSink.h"
#include "common/fileio/CWriteBehindQueue.h"

#include <mmreg.h>

#include <functional>

class CBaseOutputFormat;

// Owned by the output session, used under its stream lock (lock 1). Between
// Start (at the open) and Stop (at the finish) every sample write, header
// refresh and rest of the format runs on the queue's writer thread, in stream
// order; the session's thread only pushes bytes and posts the rest.
//
// The format writes its file through this object (CBaseByteSink), which
// passes every call on to the file and notes a seek made during a sample
// write: that is a header refresh, after which the file may be flushed to the
// device (at most every flushSeconds).
class CKaWriteBehind : private CBaseWriteBehindSink, public CBaseByteSink {
public:
    struct Options {
        DWORD boundMs = 0;    // 0: write-behind off
        DWORD boundBytes = 0; // for a stream without a byte rate; 0: 1 MiB per second of boundMs
        DWORD overflow = 0;   // KAWRITER_OVERFLOW_*
        DWORD flushSeconds = 0;
        bool Enabled() const { return boundMs != 0; }
    };
    struct Stats {
        LONGLONG cbQueued = 0;
        LONGLONG cbHighWater = 0;
        DWORD msHighWater = 0;
        DWORD drops = 0;
        LONGLONG msDropped = 0;
    };

    CKaWriteBehind();
    // The file of the output about to begin (the opener's sink), which every
    // call of the format goes on to; set before the format begins.
    void UseFile(CBaseByteSink *pFile) { m_pFile = pFile; }
    ~CKaWriteBehind();

    // Starts the writer thread for an output the format has begun. published
    // runs on the writer thread after every write (the session's counters).
    HRESULT Start(CBaseOutputFormat *pFormat, const Options &options, const WAVEFORMAT &wave,
                  std::function<void()> published);
    bool Running() const { return m_Queue.Running(); }
    // Queues a sample's bytes: S_OK, S_FALSE refused by the drop policy, or
    // the failure the writer thread met.
    HRESULT Push(const void *pData, ULONG cb) { return m_Queue.Push(pData, cb); }
    // The format's rest behind the queued bytes; waits until it has run.
    HRESULT Rest();
    // Writes what is queued, ends the thread; the queue's failure, S_OK when
    // none or when not running. The ring stays for the next output.
    HRESULT Stop();
    // Frees the ring of a stopped queue (the graph stopped with no output).
    void ReleaseMemory() { m_Queue.ReleaseMemory(); }
    // Milliseconds that cb bytes last at the output's byte rate (0 without one).
    DWORD Milliseconds(ULONGLONG cb) const;
    // From any thread: the queue of this output, or of the one finished last.
    Stats GetStats() const;

    // CBaseByteSink: the file, for the format.
    HRESULT PutBytes(const void *pData, ULONG count) override;
    HRESULT SeekTo(ULONGLONG position) override;
    HRESULT TruncateHere() override;
    void CloseOutput() override;
    DWORD LastSinkError() const override;

private:
    CKaWriteBehind(const CKaWriteBehind &) = delete;
    CKaWriteBehind &operator=(const CKaWriteBehind &) = delete;

    // CBaseWriteBehindSink: called on the writer thread only.
    HRESULT WriteBehind(const BYTE *pData, ULONG cb, bool *pSizesRefreshed) override;
    HRESULT FlushToDevice() override;

    CBaseByteSink *m_pFile = nullptr;
    CWriteBehindQueue m_Queue;
    CBaseOutputFormat *m_pFormat = nullptr; // the begun format, Start to Stop
    std::function<void()> m_Published;
    ULONG m_ByteRate = 0;
    bool m_bInWrite = false; // writer thread: a sample write is under way
    bool m_bSought = false;  // ... and it moved back to the header
};
