// crash_host: a recording host that a test ends with TerminateProcess. It
// records into a WAV file, writes how many sample bytes the writer accepted
// to a result file, signals a named event and then waits to be killed, so
// the killer knows exactly what was accepted when the process died.
//
// usage: crash_host CASE OUTPUT RESULT EVENT [SOURCE]
//   live        100 ms of audio every 100 ms, 3.5 s
//   live-rerun  the same in two runs with a Stop between
//   flat        30 s of audio delivered as fast as the writer takes it
//   flat-rerun  the same in two runs with a Stop between
//   flac-live, flac-flat
//               live and flat into a FLAC file
//   graph       a runtime graph converting SOURCE (a WAV file) flat out to
//               its end of stream
//   live-behind, flat-behind  live and flat with write-behind, a 2 s queue
//   bext        3 s flat out into a file with a bext chunk of the host's
//               own origin (24 December 2026, 07:05:09 at 44.1 kHz)
#include <windows.h>

#include <control.h>
#include <evcode.h>
#include <uuids.h>

#include "CAxModule.h"
#include "CEventDrain.h"
#include "CFilterPins.h"
#include "CTestSourceFilter.h"
#include "CWriterRig.h"
#include "NorvAudioWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const ULONG kPiece = 17640; // 100 ms of 44.1 kHz stereo 16-bit
const REFERENCE_TIME kPieceTime = 1000000;

int Fail(const char *what, HRESULT hr) {
    std::fprintf(stderr, "crash_host: %s failed: 0x%08lX\n", what, static_cast<unsigned long>(hr));
    return 1;
}

// Delivers pieces [first, first + count) with times from 0 in this run.
HRESULT Deliver(CWriterRig &rig, int first, int count, bool bPaced, LONGLONG *pAccepted) {
    for (int i = 0; i < count; ++i) {
        const std::vector<BYTE> piece = Pattern(kPiece, first + i);
        const HRESULT hr = rig.Send(piece, kPieceTime * i, kPieceTime * (i + 1));
        if (hr != S_OK)
            return hr;
        *pAccepted += kPiece;
        if (bPaced)
            Sleep(100); // a live source's pace, not a synchronisation
    }
    return S_OK;
}

// The bext chunk's fields: a description, an originator and the host's own
// origin instead of the wall clock's.
HRESULT SetUpBext(CWriterRig &rig) {
    IKaAudioWriterMetadata *pMeta = nullptr;
    IKaAudioWriterMarkers *pMarkers = nullptr;
    HRESULT hr =
        rig.Writer->QueryInterface(IID_IKaAudioWriterMetadata, reinterpret_cast<void **>(&pMeta));
    if (SUCCEEDED(hr))
        hr = rig.Writer->QueryInterface(IID_IKaAudioWriterMarkers,
                                        reinterpret_cast<void **>(&pMarkers));
    if (SUCCEEDED(hr))
        hr = pMeta->SetMetadataFlags(KAWRITER_META_BEXT);
    if (SUCCEEDED(hr))
        hr = pMeta->SetCommentW(L"comment", L"Crash take");
    if (SUCCEEDED(hr))
        hr = pMeta->SetCommentW(L"originator", L"crash_host");
    if (SUCCEEDED(hr))
        hr = pMarkers->SetTimeReference(2026, 12, 24, (7 * 3600 + 5 * 60 + 9) * 44100ull);
    if (pMeta)
        pMeta->Release();
    if (pMarkers)
        pMarkers->Release();
    return hr;
}

int RecordWithTestSource(const std::wstring &which, const std::wstring &out, LONGLONG *pAccepted) {
    CWriterRig *pRig = new CWriterRig(); // never released: the process is killed
    CWriterRig &rig = *pRig;
    if (!rig.Ok())
        return Fail("rig", E_FAIL);
    HRESULT hr = rig.ConnectPcm44k();
    if (FAILED(hr))
        return Fail("connect", hr);
    const bool bFlac = which.compare(0, 5, L"flac-") == 0;
    if (bFlac && FAILED(hr = rig.Audio->SetOutputFormat(WRITERFORMAT_FLAC)))
        return Fail("SetOutputFormat", hr);
    if (which.find(L"-behind") != std::wstring::npos) {
        IKaAudioWriterWriteBehind *pBehind = nullptr;
        hr = rig.Writer->QueryInterface(IID_IKaAudioWriterWriteBehind,
                                        reinterpret_cast<void **>(&pBehind));
        if (FAILED(hr))
            return Fail("write-behind interface", hr);
        hr = pBehind->SetWriteBehind(2000, 0, KAWRITER_OVERFLOW_BLOCK, 0);
        pBehind->Release();
        if (FAILED(hr))
            return Fail("SetWriteBehind", hr);
    }
    const bool bBext = which == L"bext";
    if (bBext && FAILED(hr = SetUpBext(rig)))
        return Fail("bext set-up", hr);
    hr = rig.Sink->SetFileName(out.c_str(), nullptr);
    if (FAILED(hr))
        return Fail("SetFileName", hr);
    const std::wstring pace = bFlac ? which.substr(5) : which;
    const bool bPaced = pace.compare(0, 4, L"live") == 0;
    const bool bRerun = pace.find(L"-rerun") != std::wstring::npos;
    const int pieces = bBext ? 30 : bPaced ? 35 : 300;
    const int firstRun = bRerun ? pieces / 2 : pieces;
    if (FAILED(hr = rig.Control->Run()))
        return Fail("Run", hr);
    if (FAILED(hr = Deliver(rig, 0, firstRun, bPaced, pAccepted)))
        return Fail("delivery", hr);
    if (bRerun) {
        if (FAILED(hr = rig.Control->Stop()))
            return Fail("Stop", hr);
        if (FAILED(hr = rig.Control->Run()))
            return Fail("second Run", hr);
        if (FAILED(hr = Deliver(rig, firstRun, pieces - firstRun, bPaced, pAccepted)))
            return Fail("second delivery", hr);
    }
    return 0;
}

int RecordWithGraph(const std::wstring &source, const std::wstring &out, LONGLONG *pAccepted) {
    IGraphBuilder *pGraph = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGraphBuilder, reinterpret_cast<void **>(&pGraph));
    if (FAILED(hr))
        return Fail("graph", hr);
    IMediaControl *pControl = nullptr;
    IMediaEvent *pEvents = nullptr;
    pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void **>(&pControl));
    pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void **>(&pEvents));
    IBaseFilter *pWriter = nullptr;
    hr = CAxModule::Instance().CreateFilter(nullptr, IID_IBaseFilter,
                                            reinterpret_cast<void **>(&pWriter));
    if (FAILED(hr))
        return Fail("writer", hr);
    IKaAudioWriter *pAudio = nullptr;
    IFileSinkFilter *pSink = nullptr;
    pWriter->QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(&pAudio));
    pWriter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&pSink));
    if (!pControl || !pEvents || !pAudio || !pSink)
        return Fail("interfaces", E_NOINTERFACE);
    if (FAILED(hr = pGraph->AddFilter(pWriter, L"Writer")))
        return Fail("AddFilter", hr);
    if (FAILED(hr = pSink->SetFileName(out.c_str(), nullptr)))
        return Fail("SetFileName", hr);
    IBaseFilter *pSource = nullptr;
    if (FAILED(hr = pGraph->AddSourceFilter(source.c_str(), L"Source", &pSource)))
        return Fail("AddSourceFilter", hr);
    IPin *pOut = CFilterPins::First(pSource, PINDIR_OUTPUT);
    IPin *pIn = CFilterPins::First(pWriter, PINDIR_INPUT);
    if (!pOut || !pIn)
        return Fail("pins", E_FAIL);
    if (FAILED(hr = pGraph->Connect(pOut, pIn)))
        return Fail("Connect", hr);
    if (FAILED(hr = pControl->Run()))
        return Fail("Run", hr);
    // The end of the stream leaves the output open: nothing has finished
    // the file when the process dies.
    if (FAILED(hr = CEventDrain::WaitFor(pEvents, EC_COMPLETE, 120000)))
        return Fail("completion", hr);
    if (FAILED(hr = pAudio->GetBytesWritten(pAccepted)))
        return Fail("GetBytesWritten", hr);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: crash_host CASE OUTPUT RESULT EVENT [SOURCE]\n");
        return 2;
    }
    const std::wstring which = argv[1], out = argv[2], result = argv[3], event = argv[4];
    HANDLE hReady = OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str());
    if (!hReady)
        return Fail("OpenEvent", HRESULT_FROM_WIN32(GetLastError()));
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);

    LONGLONG accepted = 0;
    const int rc = which == L"graph" ? RecordWithGraph(argc > 5 ? argv[5] : L"", out, &accepted)
                                     : RecordWithTestSource(which, out, &accepted);
    if (rc != 0)
        return rc;

    FILE *pResult = _wfopen(result.c_str(), L"w");
    if (!pResult)
        return Fail("result file", E_FAIL);
    std::fprintf(pResult, "%lld\n", accepted);
    std::fclose(pResult);
    SetEvent(hReady);
    // Recording is over as far as the writer knows nothing: the output stays
    // open until the killer ends the process.
    Sleep(INFINITE);
    return 0;
}
