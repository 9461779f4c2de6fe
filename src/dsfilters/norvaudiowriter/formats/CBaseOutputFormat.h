// The output-format contract: what the filter asks of every kind of output
// file (begin with the connection format, write a sample, rest, finish).
#pragma once

#include <windows.h>
#include <mmreg.h>

class CBaseByteSink;

// One kind of output file. The filter owns the current format object and
// calls it on the sample path under its receive lock, so a format needs no
// lock of its own; FileBytes is the one call that may come from any thread.
//
// A file-based format lays out its file through the byte sink it is given at
// Begin and knows nothing of pins or media types: that keeps every layout
// testable byte for byte against an in-memory sink. One object serves any
// number of outputs in turn: Begin, Write..., Rest, Write..., Finish, Begin...
// Switching files between two samples is Finish followed by Begin.
class CBaseOutputFormat {
public:
    virtual ~CBaseOutputFormat() = default;

    // True when the format writes its file through a byte sink, which the
    // filter then opens for writing (at offset 0) before Begin. False for a
    // format that produces its file by other means (the Windows Media
    // runtime); Begin then gets no sink, only the name.
    virtual bool WritesThroughSink() const { return true; }

    // The pin's connection format is now this (at every connection, and when
    // the format is chosen while connected). A failure refuses it and fails
    // the connection. Most formats take any format.
    virtual HRESULT AcceptConnection(const BYTE * /*pFormat*/, ULONG /*cbFormat*/) { return S_OK; }

    // While an output is begun: may the pin be connected again with this
    // format block? A format whose file describes the stream's format keeps
    // the one it was begun with; the others take any.
    virtual HRESULT CheckReconnection(const BYTE * /*pFormat*/, ULONG /*cbFormat*/) const {
        return S_OK;
    }

    // The encoder settings changed and describe this PCM input with a bit
    // rate and VBR mode; value4 is the settings' fourth value (the FLAC
    // level, KAWRITER_FLAC_LEVEL_BASE + 0..8, or 0 for the default). An
    // encoding format takes them now (a failure refuses them); the others
    // have no use for them.
    virtual HRESULT AcceptSettings(const WAVEFORMATEX & /*format*/, LONG /*bitRate*/,
                                   LONG /*vbrMode*/, DWORD /*value4*/) {
        return S_OK;
    }

    // Starts an output. pFormat/cbFormat: the connection's format block (a
    // WAVEFORMATEX and any extension), copied by the format. pSink: open at
    // offset 0, or NULL when WritesThroughSink is false. A failure leaves no
    // output begun; the caller closes the sink.
    virtual HRESULT Begin(const BYTE *pFormat, ULONG cbFormat, CBaseByteSink *pSink,
                          const WCHAR *pszFileName) = 0;

    // One sample's bytes: S_OK once all are taken, else a failure and none
    // of them count. A later Write goes on right after the last bytes taken.
    virtual HRESULT Write(const BYTE *pData, ULONG cbData) = 0;

    // The graph stopped: the file must be complete and readable as it is now.
    // Later Writes append to the same output.
    virtual HRESULT Rest() = 0;

    // Ends the output: final sizes, trailers, then the sink is closed. Does
    // everything it can and answers the first failure. Nothing happens to a
    // file when no output is begun.
    virtual HRESULT Finish() = 0;

    // Sample bytes taken since Begin (no header, no trailer).
    virtual ULONGLONG DataBytes() const = 0;

    // What the current output carries, or the last one finished: the
    // KAWRITER_WROTE_* parts, and the comments in its LIST/INFO chunk (one
    // bit each, as IKaAudioWriterReport::GetInfoFields). Callable from any
    // thread; both start again from 0 when the next output begins.
    virtual DWORD WrittenParts() const { return 0; }
    virtual DWORD InfoFields() const { return 0; }

    // For a format whose file is not the sample bytes (an encoder): the size
    // of its file so far, callable from any thread. -1 for the others, whose
    // progress is DataBytes.
    virtual LONGLONG FileBytes() { return -1; }

    // For a begun output whose sample bytes go to the file as they come, one
    // after the other: the file offset of the next one (so a write-behind
    // queue can end its blocks on aligned offsets). false for the others.
    virtual bool NextSampleOffset(ULONGLONG * /*pOffset*/) const { return false; }
};
