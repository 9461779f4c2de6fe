// CFileRecordingSource: a media file read through the runtime's source,
// parsers and splitters, as fast as they deliver.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <string>

#include "CRecorderOptions.h"
#include "CRecordingSource.h"

// The file's source filter is added by name and intelligent connect brings
// its first output that can reach the writer to the writer's pin; MP3 output
// goes through the MPEG-1 splitter so the frames arrive undecoded, and WMA
// output is connected once more in WMA mode (see Connect). The graph runs
// without a clock. The conversion ends at the end of stream; Ctrl+C cuts it
// short, which fails it, and a position that stands still for long means a
// source that failed on its streaming thread. After the finish the length
// delivered is compared with the file's own.
class CFileRecordingSource : public CRecordingSource {
public:
    explicit CFileRecordingSource(const CRecorderOptions &options);
    ~CFileRecordingSource() override;
    CFileRecordingSource(const CFileRecordingSource &) = delete;
    CFileRecordingSource &operator=(const CFileRecordingSource &) = delete;

    bool Prepare(std::wstring *pWhy) override;
    bool AcceptOutput(const std::wstring &outputFull, std::wstring *pWhy) const override;
    const GUID &ConnectingFormat(const GUID &format) const override;
    bool Connect(IGraphBuilder *pGraph, IKaAudioWriter *pKaWriter, IPin *pWriterPin,
                 IMediaSeeking *pSeeking, int *pExitCode, std::wstring *pWhy) override;
    REFERENCE_TIME Recorded(IMediaSeeking *pSeeking) const override;
    void OnComplete() override { m_bComplete = true; }
    REFERENCE_TIME Length() const override { return m_rtDuration; }
    bool EndsAtBreak() const override { return false; }
    bool WatchesStall() const override { return true; }
    DWORD ProgressAfterMs() const override;
    Delivery Check(LONGLONG cbData, const WAVEFORMATEX &wfx, std::wstring *pText) const override;
    std::wstring Headline(REFERENCE_TIME recorded) const override;
    std::wstring Describe(IPin *pWriterPin) const override;

private:
    // Source > the given parser > writer, all direct connections; on failure
    // the parser leaves the graph again.
    bool ConnectThrough(IGraphBuilder *pGraph, IPin *pWriterPin, REFCLSID clsidParser,
                        const wchar_t *pszName);
    // Remakes the writer's connection in WMA mode, so the Windows Media sink
    // is offered the chosen stream once.
    bool ConnectWma(IGraphBuilder *pGraph, IKaAudioWriter *pKaWriter, IPin *pWriterPin,
                    std::wstring *pWhy);
    static IPin *FirstPin(IBaseFilter *pFilter, PIN_DIRECTION wanted);
    // The chain intelligent connect built, from the source to the writer.
    static std::wstring DescribeChain(IPin *pWriterPin);

    const CRecorderOptions &m_Options;
    std::wstring m_InputFull;
    IBaseFilter *m_pSource = nullptr;
    REFERENCE_TIME m_rtDuration = 0;
    bool m_bComplete = false;
};
