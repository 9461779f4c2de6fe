// record-device: records an audio capture device through the KA Audio Writer filter into WAV
// files, going on in a new file every SECONDS without a gap, until Enter is pressed.
// Usage: record-device NAME [SECONDS] [DEVICE]
//   writes NAME-1.wav, NAME-2.wav, ... (SECONDS 0: one file); DEVICE is the number that the
//   list shows (default 0) or a part of the device's name.
#include <windows.h>

#include <dshow.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <wctype.h>

#include <string>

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
    fprintf(stderr, "record-device: %s: 0x%08lX %ls\n", what, (unsigned long)hr, text);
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

// Lists the audio capture devices and makes the filter of the chosen one (its number in the
// list, or the first whose name contains the text). Each device is a moniker in the audio
// capture category; binding it creates the device's capture filter.
static HRESULT OpenDevice(const wchar_t *chosen, IBaseFilter **ppDevice, std::wstring *pName) {
    bool byNumber = wcsspn(chosen, L"0123456789") == wcslen(chosen);
    Com<ICreateDevEnum> devices;
    Com<IEnumMoniker> list;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICreateDevEnum, devices.Out());
    if (SUCCEEDED(hr))
        hr = devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &list.p, 0);
    if (hr != S_OK) // S_FALSE: the category is empty
        return FAILED(hr) ? hr : VFW_E_NO_CAPTURE_HARDWARE;
    IMoniker *moniker = nullptr;
    for (int index = 0; list->Next(1, &moniker, nullptr) == S_OK; ++index) {
        Com<IPropertyBag> bag;
        VARIANT name;
        VariantInit(&name);
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.Out())) &&
            SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
            printf("device %d: %ls\n", index, name.bstrVal);
        bool named = name.vt == VT_BSTR && wcsstr(name.bstrVal, chosen) != nullptr;
        if (*ppDevice == nullptr && (byNumber ? index == _wtoi(chosen) : named)) {
            *pName = name.vt == VT_BSTR ? name.bstrVal : L"?";
            hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                       reinterpret_cast<void **>(ppDevice));
        }
        VariantClear(&name);
        moniker->Release();
    }
    return *ppDevice != nullptr ? S_OK : FAILED(hr) ? hr : VFW_E_NOT_FOUND;
}

// Enter on the console (or a line on standard input) stops the recording.
static DWORD WINAPI WaitForEnter(void *stopEvent) {
    char line[64];
    fgets(line, sizeof line, stdin); // end of input counts as Enter too
    SetEvent(static_cast<HANDLE>(stopEvent));
    return 0;
}

static std::wstring NthFile(const wchar_t *name, int n) {
    return std::wstring(name) + L"-" + std::to_wstring(n) + L".wav";
}

static int Record(const wchar_t *name, DWORD seconds, const wchar_t *chosen) {
    // 1. The capture device's filter, and its output pin: the audio comes out of it.
    Com<IBaseFilter> device;
    Com<IPin> deviceOut, writerIn;
    std::wstring deviceName;
    HRESULT hr = OpenDevice(chosen, &device.p, &deviceName);
    if (Failed(hr, hr == VFW_E_NO_CAPTURE_HARDWARE ? "this system has no audio capture device"
                   : hr == VFW_E_NOT_FOUND ? "no audio capture device has that number or name"
                                           : "cannot open the audio capture device"))
        return 1;
    if (FAILED(FindPin(device.p, PINDIR_OUTPUT, &deviceOut.p))) {
        fprintf(stderr,
                "record-device: the capture filter of '%ls' has no output pin: this system "
                "offers no audio from it through DirectShow\n",
                deviceName.c_str());
        return 3;
    }
    // 2. The graph, the writer and the writer's interfaces.
    Com<IGraphBuilder> graph;
    Com<IBaseFilter> writer;
    Com<IKaAudioWriter> control;
    Com<IKaAudioWriterMetadata> meta;
    Com<IKaAudioWriterFileSwitch> fileSwitch;
    Com<IFileSinkFilter> sink;
    if (Failed(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph.Out()),
               "cannot create the filter graph manager") ||
        Failed(CreateWriter(&writer.p), "cannot create the writer filter") ||
        Failed(writer->QueryInterface(IID_IKaAudioWriter, control.Out()), "no IKaAudioWriter") ||
        Failed(writer->QueryInterface(IID_IKaAudioWriterMetadata, meta.Out()), "no metadata") ||
        Failed(writer->QueryInterface(IID_IKaAudioWriterFileSwitch, fileSwitch.Out()),
               "no file switch") ||
        Failed(writer->QueryInterface(IID_IFileSinkFilter, sink.Out()), "no IFileSinkFilter"))
        return 1;
    // 3. WAV with a LIST/INFO chunk that names the device; every file of the recording
    //    gets the same format and comments.
    std::wstring first = NthFile(name, 1);
    if (Failed(control->SetOutputFormat(WRITERFORMAT_WAV), "the writer refused WAV") ||
        Failed(meta->SetCommentW(L"title", L"Live recording"), "cannot set the title") ||
        Failed(meta->SetCommentW(L"comment", deviceName.c_str()), "cannot set a comment") ||
        Failed(meta->SetMetadataFlags(KAWRITER_META_RIFF_INFO), "cannot choose the tags") ||
        Failed(graph->AddFilter(device.p, L"Capture"), "cannot add the device") ||
        Failed(graph->AddFilter(writer.p, L"KA Audio Writer"), "cannot add the writer") ||
        Failed(FindPin(writer.p, PINDIR_INPUT, &writerIn.p), "the writer has no input") ||
        // Connect takes the device's first format the writer accepts, or puts a converter
        // between them.
        Failed(graph->Connect(deviceOut.p, writerIn.p), "cannot connect the device") ||
        // The first file's name comes last: the writer tries it at once, so an earlier
        // failure leaves no empty file behind.
        Failed(sink->SetFileName(first.c_str(), nullptr), "cannot use the output name"))
        return 1;
    // 4. The graph signals an event handle while events wait in its queue; the program waits
    //    on it, on Enter, and on the time of the next switch.
    Com<IMediaControl> run;
    Com<IMediaEventEx> events;
    HANDLE eventHandle = nullptr;
    if (Failed(graph->QueryInterface(IID_IMediaControl, run.Out()), "no IMediaControl") ||
        Failed(graph->QueryInterface(IID_IMediaEventEx, events.Out()), "no IMediaEventEx") ||
        Failed(events->GetEventHandle(reinterpret_cast<OAEVENT *>(&eventHandle)),
               "no event handle"))
        return 1;
    HANDLE waits[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), eventHandle};
    HANDLE reader = waits[0] ? CreateThread(nullptr, 0, WaitForEnter, waits[0], 0, nullptr) : 0;
    if (reader == nullptr) {
        Failed(HRESULT_FROM_WIN32(GetLastError()), "cannot wait for Enter");
        return 1;
    }
    CloseHandle(reader); // the thread and its event last as long as the process
    // 5. Run: the device delivers in real time and the writer opens NAME-1.wav.
    if (Failed(run->Run(), "cannot run the graph"))
        return 1;
    printf("recording %ls; press Enter to stop\n", first.c_str());
    fflush(stdout);
    bool failed = false;
    int files = 1;
    DWORD nextSwitch = GetTickCount() + seconds * 1000;
    for (bool stop = false; !stop && !failed;) {
        LONG left = (LONG)(nextSwitch - GetTickCount());
        DWORD timeout = seconds == 0 ? INFINITE : left > 0 ? (DWORD)left : 0;
        DWORD woke = WaitForMultipleObjects(2, waits, FALSE, timeout);
        stop = woke == WAIT_OBJECT_0;
        if (woke == WAIT_TIMEOUT) {
            // 6. Name the next file; the next sample finishes this one and opens it. The
            //    cookie comes back in the events of that switch.
            std::wstring next = NthFile(name, ++files);
            DWORD cookie = 0;
            if (Failed(fileSwitch->SwitchToFile(next.c_str(), &cookie), "cannot switch files"))
                --files; // the recording goes on in the current file
            else
                printf("switch %lu: next file %ls\n", cookie, next.c_str());
            nextSwitch += seconds * 1000;
        }
        // 7. Read every waiting event; an error ends the recording.
        long code;
        LONG_PTR param1, param2;
        while (events->GetEvent(&code, &param1, &param2, 0) == S_OK) {
            if (code == EC_KAWRITER_FILE_FINISHED)
                printf("switch %lu: the previous file is finished (0x%08lX)\n",
                       (unsigned long)param2, (unsigned long)param1);
            else if (code == EC_KAWRITER_FILE_OPEN_FAILED)
                failed = Failed((HRESULT)param1, "the next file could not be opened");
            else if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED)
                failed = Failed((HRESULT)param1, "the recording failed, the file ends there");
            else if (code == EC_DEVICE_LOST)
                failed = Failed(HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED), "device lost");
            events->FreeEventParams(code, param1, param2);
        }
        fflush(stdout);
    }
    // 8. Stop, then finish the last file; what a stopped graph had written stays.
    LONGLONG bytes = 0;
    if (Failed(run->Stop(), "cannot stop the graph") ||
        Failed(control->GetBytesWritten(&bytes), "cannot read the byte count") ||
        Failed(control->Finalize(), "cannot finish the file"))
        return 1;
    printf("record-device: %d file(s), the last with %lld bytes of audio\n", files,
           (long long)bytes);
    return failed ? 1 : 0;
}

int wmain(int argc, wchar_t **argv) {
    if (argc < 2 || argc > 4) {
        fprintf(stderr, "usage: record-device NAME [SECONDS] [DEVICE]\n");
        return 2;
    }
    // A multithreaded apartment: this thread waits on handles and runs no message loop.
    if (Failed(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "cannot start COM"))
        return 1;
    int status =
        Record(argv[1], argc > 2 ? wcstoul(argv[2], nullptr, 10) : 0, argc > 3 ? argv[3] : L"0");
    CoUninitialize();
    return status;
}
