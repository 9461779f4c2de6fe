// record-file: records an audio file through the KA Audio Writer filter into WAV, RF64, MP3 or
// FLAC, with a title and a comment, and reports the bytes written.
// Usage: record-file INPUT OUTPUT [wav|rf64|mp3|flac]
#include <windows.h>

#include <dshow.h>
#include <stdio.h>
#include <wchar.h>
#include <wctype.h>

// After initguid.h the header defines its GUIDs (in this one file of the program).
#include <initguid.h>
#include "NorvAudioWriter.h"

// Prints what failed with the system's words for the HRESULT; true when hr failed.
static bool Failed(HRESULT hr, const char *what) {
    if (SUCCEEDED(hr))
        return false;
    wchar_t text[256] = L"";
    if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, hr, 0,
                        text, 256, nullptr))
        AMGetErrorTextW(hr, text, 256); // DirectShow's own codes (VFW_E_...)
    for (size_t n = wcslen(text); n > 0 && iswspace(text[n - 1]); --n)
        text[n - 1] = L'\0'; // the system's text ends with a line break
    fprintf(stderr, "record-file: %s: 0x%08lX %ls\n", what, (unsigned long)hr, text);
    return true;
}

// Holds one interface pointer and releases it at the end of its scope.
template <class T> struct Com {
    T *p = nullptr;
    ~Com() {
        if (p)
            p->Release();
    }
    T *operator->() const { return p; }
    void **Out() { return reinterpret_cast<void **>(&p); }
};

// The writer from the registered class or, when the class is not registered, from
// NorvAudioWriter.ax in the program's folder through the module's own class factory.
static HRESULT CreateWriter(IBaseFilter **ppWriter) {
    HRESULT hr = CoCreateInstance(CLSID_KaAudioWriter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void **>(ppWriter));
    if (hr != REGDB_E_CLASSNOTREG)
        return hr;
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/')
        --n;
    wcscpy_s(path + n, MAX_PATH - n, L"NorvAudioWriter.ax");
    HMODULE module = LoadLibraryW(path); // stays loaded while the program runs
    if (module == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void **);
    GetClassObjectFn get = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void *>(GetProcAddress(module, "DllGetClassObject")));
    if (get == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    Com<IClassFactory> factory;
    hr = get(CLSID_KaAudioWriter, IID_IClassFactory, factory.Out());
    return SUCCEEDED(hr) ? factory->CreateInstance(nullptr, IID_IBaseFilter,
                                                   reinterpret_cast<void **>(ppWriter))
                         : hr;
}

// The first pin of a filter that goes the wanted way.
static HRESULT FindPin(IBaseFilter *filter, PIN_DIRECTION wanted, IPin **ppPin) {
    Com<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins.p);
    for (IPin *pin = nullptr; SUCCEEDED(hr) && pins->Next(1, &pin, nullptr) == S_OK;) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) {
            *ppPin = pin;
            return S_OK;
        }
        pin->Release();
    }
    return FAILED(hr) ? hr : VFW_E_NOT_FOUND;
}

static int Record(const wchar_t *input, const wchar_t *output, const wchar_t *format) {
    bool mp3 = wcscmp(format, L"mp3") == 0, flac = wcscmp(format, L"flac") == 0;
    bool rf64 = wcscmp(format, L"rf64") == 0, wav = wcscmp(format, L"wav") == 0;
    if (!mp3 && !flac && !rf64 && !wav) {
        fprintf(stderr, "record-file: unknown format '%ls' (wav, rf64, mp3 or flac)\n", format);
        return 2;
    }
    GUID guid = mp3    ? WRITERFORMAT_MP3
                : flac ? WRITERFORMAT_FLAC
                : rf64 ? WRITERFORMAT_RF64
                       : WRITERFORMAT_WAV;
    // 1. The filter graph manager holds the filters and moves the data between them.
    Com<IGraphBuilder> graph;
    if (Failed(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.Out()),
               "cannot create the filter graph manager"))
        return 1;
    // 2. The writer: a renderer filter with one input pin that writes what it receives.
    Com<IBaseFilter> writer;
    Com<IKaAudioWriter> control;
    Com<IKaAudioWriterMetadata> meta;
    Com<IFileSinkFilter> sink;
    if (Failed(CreateWriter(&writer.p), "cannot create the writer filter") ||
        Failed(writer->QueryInterface(IID_IKaAudioWriter, control.Out()), "no IKaAudioWriter") ||
        Failed(writer->QueryInterface(IID_IKaAudioWriterMetadata, meta.Out()), "no metadata") ||
        Failed(writer->QueryInterface(IID_IFileSinkFilter, sink.Out()), "no IFileSinkFilter"))
        return 1;
    // 3. The output format, before the file opens. A writer without FLAC refuses it.
    HRESULT hr = control->SetOutputFormat(guid);
    if (flac && FAILED(hr)) {
        fprintf(stderr, "record-file: this writer has no FLAC output (0x%08lX)\n",
                (unsigned long)hr);
        return 1;
    }
    // 4. Comments, and the tags that carry them: ID3v2 and an Info/Xing frame for MP3,
    //    a LIST/INFO chunk for WAV and RF64 (flags apply from the next file opened).
    DWORD flags = mp3 ? KAWRITER_META_ID3V2 | KAWRITER_META_XING : KAWRITER_META_RIFF_INFO;
    if (Failed(hr, "the writer refused the format") ||
        Failed(meta->SetCommentW(L"title", L"Example recording"), "cannot set the title") ||
        Failed(meta->SetCommentW(L"comment", L"made by record-file"), "cannot set a comment") ||
        Failed(meta->SetMetadataFlags(flac ? 0 : flags), "cannot choose the tags"))
        return 1;
    // 5. The writer joins the graph, with a source filter that reads the input file, and the
    //    source is connected to the writer's pin. For MP3 the MPEG-1 splitter hands over the
    //    compressed frames as they are; for the other formats Connect inserts whatever
    //    parser and decoder turn the input into PCM.
    Com<IBaseFilter> source, splitter;
    Com<IPin> sourceOut, writerIn, splitterIn, splitterOut;
    if (Failed(graph->AddFilter(writer.p, L"KA Audio Writer"), "cannot add the writer") ||
        Failed(graph->AddSourceFilter(input, L"Source", &source.p), "cannot open the input") ||
        Failed(FindPin(source.p, PINDIR_OUTPUT, &sourceOut.p), "the source has no output") ||
        Failed(FindPin(writer.p, PINDIR_INPUT, &writerIn.p), "the writer has no input"))
        return 1;
    if (mp3) {
        if (Failed(CoCreateInstance(CLSID_MPEG1Splitter, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IBaseFilter, splitter.Out()),
                   "no MPEG-1 splitter") ||
            Failed(graph->AddFilter(splitter.p, L"MPEG-1 splitter"), "cannot add the splitter") ||
            Failed(FindPin(splitter.p, PINDIR_INPUT, &splitterIn.p), "the splitter has no input") ||
            Failed(graph->ConnectDirect(sourceOut.p, splitterIn.p, nullptr), "not MPEG audio") ||
            // the splitter's output pin exists once it has read the stream's header
            Failed(FindPin(splitter.p, PINDIR_OUTPUT, &splitterOut.p), "no MPEG audio stream") ||
            Failed(graph->ConnectDirect(splitterOut.p, writerIn.p, nullptr),
                   "the writer refused the MPEG audio"))
            return 1;
    } else if (Failed(graph->Connect(sourceOut.p, writerIn.p), "cannot connect to the writer")) {
        return 1;
    }
    // 6. The output file's name, last, so that nothing before leaves an empty file behind (the
    //    writer tries the name at once; the file begins at the first sample).
    if (Failed(sink->SetFileName(output, nullptr), "cannot use the output name"))
        return 1;
    // 7. Without a reference clock the graph runs as fast as the file can be read.
    Com<IMediaFilter> clock;
    Com<IMediaControl> run;
    Com<IMediaEvent> events;
    if (Failed(graph->QueryInterface(IID_IMediaFilter, clock.Out()), "no IMediaFilter") ||
        Failed(clock->SetSyncSource(nullptr), "cannot drop the clock") ||
        Failed(graph->QueryInterface(IID_IMediaControl, run.Out()), "no IMediaControl") ||
        Failed(graph->QueryInterface(IID_IMediaEvent, events.Out()), "no IMediaEvent") ||
        Failed(run->Run(), "cannot run the graph"))
        return 1;
    // 8. Wait for the end: EC_COMPLETE once every renderer has seen the end of its stream,
    //    or an error event whose first parameter is the HRESULT that stopped the graph.
    for (long code = 0; code != EC_COMPLETE;) {
        LONG_PTR param1 = 0, param2 = 0;
        hr = events->GetEvent(&code, &param1, &param2, 250);
        if (hr == E_ABORT) // no event within the time-out
            continue;
        if (Failed(hr, "cannot read the graph's events"))
            return 1;
        events->FreeEventParams(code, param1, param2);
        // On a failure the writer is released on the way out, which finishes the file:
        // it keeps, readable, everything the writer accepted.
        if ((code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED) &&
            Failed(static_cast<HRESULT>(param1), "the recording failed, the file ends there"))
            return 1;
    }
    // 9. Stop the graph, read how many audio bytes the file took (before Finalize, which
    //    starts the count again), and finish the file: sizes and tags written, file closed.
    LONGLONG bytes = 0;
    if (Failed(run->Stop(), "cannot stop the graph") ||
        Failed(control->GetBytesWritten(&bytes), "cannot read the byte count") ||
        Failed(hr = control->Finalize(), "cannot finish the file"))
        return 1;
    if (hr == KAWRITER_S_ID3V2_KEPT) // complete, with the ID3v2 tag of the file's start
        printf("record-file: the comments outgrew the ID3v2 tag's room; the first tag stays\n");
    printf("record-file: wrote %lld bytes of audio to %ls\n", (long long)bytes, output);
    return 0;
}

int wmain(int argc, wchar_t **argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: record-file INPUT OUTPUT [wav|rf64|mp3|flac]\n");
        return 2;
    }
    // DirectShow objects live in a COM apartment of this thread.
    if (Failed(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), "cannot start COM"))
        return 1;
    int status = Record(argv[1], argv[2], argc == 4 ? argv[3] : L"wav");
    CoUninitialize();
    return status;
}
