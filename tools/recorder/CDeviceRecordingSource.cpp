// CDeviceRecordingSource: device choice, the capture filter or the waveIn
// source, the time recorded, and what the summary says of the source.
#include "CDeviceRecordingSource.h"

#include <mmreg.h>

#include <cstring>

#include "CConsoleText.h"
#include "CErrorText.h"
#include "CExitCode.h"
#include "CWaveInDevice.h"
#include "CWaveInSource.h"

namespace {
// REFERENCE_TIME counts in units of 100 ns, so one second is ten million of them.
const REFERENCE_TIME kUnitsPerSecond = 10000000;

// The cast to double comes before the division and keeps the fraction: 15000000 gives "1.500 s".
std::wstring Seconds(REFERENCE_TIME rt) {
    return CConsoleText::Format(L"%.3f s", static_cast<double>(rt) / kUnitsPerSecond);
}
} // namespace

// Builds the format the user asked for; 2 channels of 16 bits at 48000 Hz give blocks of 4 bytes
// and 192000 bytes a second. It is a request only until ConnectPin replaces it with the format of
// the connection.
CDeviceRecordingSource::CDeviceRecordingSource(const CRecorderOptions &options)
    : m_Options(options), m_Live(options.Live()) {
    m_Format.wFormatTag = WAVE_FORMAT_PCM;
    m_Format.nChannels = m_Live.Channels();
    m_Format.nSamplesPerSec = m_Live.Rate();
    m_Format.wBitsPerSample = m_Live.Bits();
    m_Format.nBlockAlign = static_cast<WORD>(m_Format.nChannels * m_Format.wBitsPerSample / 8);
    m_Format.nAvgBytesPerSec = m_Format.nBlockAlign * m_Format.nSamplesPerSec;
    m_Format.cbSize = 0;
}

// m_pOwnSource, when set, points to the same object as m_pSource, so this one release covers both.
CDeviceRecordingSource::~CDeviceRecordingSource() {
    if (m_pSource != nullptr)
        m_pSource->Release();
}

// Prints the index of each entry, the same number that Find accepts for --device. An empty list is
// a normal answer with exit code Ok.
int CDeviceRecordingSource::ListDevices() {
    CCaptureDevices devices;
    HRESULT hr = devices.Enumerate();
    if (FAILED(hr)) {
        CConsoleText::Err(L"norvrecord: cannot list the capture devices: " +
                          CErrorText::Describe(hr) + L"\n");
        return CExitCode::Failed;
    }
    if (devices.Devices().empty()) {
        CConsoleText::Out(L"no audio capture devices\n");
        return CExitCode::Ok;
    }
    std::wstring text = L"audio capture devices (use the number or the name with --device):\n";
    for (size_t i = 0; i < devices.Devices().size(); ++i) {
        const CCaptureDevices::Device &device = devices.Devices()[i];
        text += CConsoleText::Format(L"  %2u  %ls", static_cast<unsigned>(i), device.name.c_str());
        if (device.waveInId >= 0)
            text += CConsoleText::Format(L"  (waveIn %ld)", device.waveInId);
        text += L"\n";
    }
    CConsoleText::Out(text);
    return CExitCode::Ok;
}

// Has to run before Connect, which picks its device from the list filled here.
bool CDeviceRecordingSource::Prepare(std::wstring *pWhy) {
    HRESULT hr = m_Devices.Enumerate();
    if (FAILED(hr)) {
        *pWhy = L"cannot list the capture devices: " + CErrorText::Describe(hr);
        return false;
    }
    return true;
}

// Chooses the device, then takes one of two routes: the system's capture filter if it has an
// output pin, else the recorder's waveIn source. m_pOwnSource stays null on the first route, and
// Recorded, Reached and Describe use that to tell the routes apart.
bool CDeviceRecordingSource::Connect(IGraphBuilder *pGraph, IKaAudioWriter *, IPin *pWriterPin,
                                     IMediaSeeking *, int *, std::wstring *pWhy) {
    size_t index = 0;
    // Without a device name the index stays 0, so the system route takes the first entry of the
    // list, while the waveIn route uses WAVE_MAPPER and lets Windows choose.
    const bool bDefault = m_Live.Device().empty();
    if (!bDefault) {
        if (!m_Devices.Find(m_Live.Device(), &index, pWhy))
            return false;
    } else if (m_Devices.Devices().empty()) {
        *pWhy = L"this system has no audio capture device";
        return false;
    }
    const CCaptureDevices::Device &device = m_Devices.Devices()[index];
    m_DeviceName = bDefault ? L"the default device" : L"'" + device.name + L"'";

    IBaseFilter *pSystem = nullptr;
    HRESULT hr = m_Devices.CreateSystemFilter(index, &pSystem);
    // The pointers decide here, not hr: an entry without a moniker gives S_FALSE and no filter,
    // and it leads to the waveIn route just like a filter without an output pin.
    IPin *pOut = pSystem ? CCaptureDevices::OutputPin(pSystem) : nullptr;
    if (pOut != nullptr) {
        // The system's capture filter, asked for the chosen PCM format where
        // it lets its format be set.
        IAMStreamConfig *pConfig = nullptr;
        if (SUCCEEDED(
                pOut->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void **>(&pConfig)))) {
            AM_MEDIA_TYPE mt = {};
            mt.majortype = MEDIATYPE_Audio;
            mt.subtype = MEDIASUBTYPE_PCM;
            mt.formattype = FORMAT_WaveFormatEx;
            mt.bFixedSizeSamples = TRUE;
            mt.lSampleSize = m_Format.nBlockAlign;
            mt.cbFormat = sizeof(m_Format);
            // The media type only borrows m_Format, so its format block must not be freed with
            // CoTaskMemFree after the call.
            mt.pbFormat = reinterpret_cast<BYTE *>(&m_Format);
            // The result is not checked because this is only a wish: ConnectPin reads back the
            // format that was really agreed.
            pConfig->SetFormat(&mt);
            pConfig->Release();
        }
        // The reference from CreateSystemFilter moves to m_pSource here. That is why pSystem is
        // not released on this route and the destructor does it.
        m_pSource = pSystem;
        m_SourceNote = L"the system's capture filter";
        hr = pGraph->AddFilter(m_pSource, L"Audio Capture");
        bool bConnected = SUCCEEDED(hr) && ConnectPin(pGraph, pOut, pWriterPin, pWhy);
        pOut->Release();
        return bConnected;
    }
    if (pSystem)
        pSystem->Release();

    // No output pin to record from (Wine 8's capture filter is a stub):
    // the recorder's own source records from the same device through waveIn.
    UINT waveInId = WAVE_MAPPER;
    // A named device must be recorded from itself. Without a waveIn id the call fails instead of
    // quietly falling back to WAVE_MAPPER, which could be another microphone.
    if (!bDefault) {
        if (device.waveInId < 0) {
            *pWhy = L"the capture device '" + device.name +
                    L"' has no output pin and no waveIn device to record from";
            return false;
        }
        waveInId = static_cast<UINT>(device.waveInId);
    }
    hr = CWaveInSource::Create(waveInId, m_Format, &m_pOwnSource);
    if (FAILED(hr)) {
        *pWhy = L"cannot create the waveIn source: " + CErrorText::Describe(hr);
        return false;
    }
    // Both members share the one reference that the destructor gives back; m_pOwnSource is kept
    // for the calls that IBaseFilter does not have.
    m_pSource = m_pOwnSource;
    m_SourceNote = L"the recorder's waveIn source (the system's capture filter has no output pin)";
    if (m_Live.Duration() > 0) {
        // The source cuts the stream at the exact length and ends it.
        const LONGLONG blocks = m_Live.Duration() * m_Format.nSamplesPerSec / kUnitsPerSecond;
        // Multiplying before dividing keeps fractions of a second, and counting in whole blocks
        // never cuts a sample in half. With 2.5 s at 44100 Hz and 4-byte blocks, 25000000 * 44100
        // / 10000000 is 110250 blocks, or 441000 bytes.
        m_pOwnSource->Pin().SetByteLimit(blocks * m_Format.nBlockAlign);
    }
    hr = pGraph->AddFilter(m_pSource, L"waveIn Capture");
    if (FAILED(hr)) {
        *pWhy = L"cannot add the waveIn source to the graph: " + CErrorText::Describe(hr);
        return false;
    }
    // The device is opened only when the graph runs; opening it once here
    // turns a format the device refuses into a message before anything starts.
    CWaveInDevice probe;
    hr = probe.Open(waveInId, m_Format, m_Format.nBlockAlign * 16, 2);
    // The probe must let go of the device before the graph runs, since the source then opens the
    // same device itself.
    probe.Close();
    if (FAILED(hr)) {
        *pWhy = L"cannot record from " + m_DeviceName + L" in " + DescribeFormat() + L": " +
                CErrorText::Describe(hr);
        return false;
    }
    // The pin belongs to the source and was not add-referenced for this call, so nothing is
    // released here, unlike pOut on the other route.
    return ConnectPin(pGraph, &m_pOwnSource->Pin(), pWriterPin, pWhy);
}

// Tries the two pins directly first, which adds no filter between them; only if that fails may the
// graph look for converters. hrDirect is kept apart so that the WMA message can report the first
// refusal and not the result of the search.
bool CDeviceRecordingSource::ConnectPin(IGraphBuilder *pGraph, IPin *pOut, IPin *pWriterPin,
                                        std::wstring *pWhy) {
    const HRESULT hrDirect = pGraph->ConnectDirect(pOut, pWriterPin, nullptr);
    HRESULT hr = hrDirect;
    if (FAILED(hr))
        hr = pGraph->Connect(pOut, pWriterPin);
    // In WMA mode the writer's refusal of the direct connection is the
    // runtime's answer; the graph's search for converters only hides it.
    if (FAILED(hr) && m_Options.OutputFormat() == CRecorderOptions::FormatWma) {
        *pWhy = L"the Windows Media Format runtime on this system cannot encode " +
                DescribeFormat() + L": " + CErrorText::Describe(hrDirect);
        return false;
    }
    if (FAILED(hr)) {
        *pWhy = L"cannot connect " + m_DeviceName + L" to the writer: " + CErrorText::Describe(hr);
        return false;
    }
    // The connection decides the format, whatever was asked for.
    AM_MEDIA_TYPE mt = {};
    // ConnectionMediaType fills mt with a copy that the caller owns, so the format block and pUnk
    // are released below whether or not the format was usable.
    if (SUCCEEDED(pWriterPin->ConnectionMediaType(&mt))) {
        if (mt.pbFormat && mt.cbFormat >= sizeof(PCMWAVEFORMAT)) {
            // The block may be shorter or longer than WAVEFORMATEX. A 16-byte PCMWAVEFORMAT leaves
            // cbSize at the 0 set here, and a 40-byte WAVEFORMATEXTENSIBLE is cut to the 18 bytes
            // that fit.
            m_Format = WAVEFORMATEX();
            std::memcpy(&m_Format, mt.pbFormat,
                        mt.cbFormat < sizeof(m_Format) ? mt.cbFormat : sizeof(m_Format));
        }
        if (mt.cbFormat != 0)
            CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk != nullptr)
            mt.pUnk->Release();
    }
    return true;
}

// On the waveIn route the time comes from the bytes delivered, not from a clock: 441000 bytes in
// 4-byte blocks are 110250 blocks, which at 44100 Hz make 25000000 units or 2.5 s. It divides by
// fields of m_Format, so neither the block size nor the rate may be 0.
REFERENCE_TIME CDeviceRecordingSource::Recorded(IMediaSeeking *pSeeking) const {
    if (m_pOwnSource) {
        const CWaveInSourcePin &pin = m_pOwnSource->Pin();
        const LONGLONG blocks = pin.DeliveredBytes() / m_Format.nBlockAlign;
        return blocks * kUnitsPerSecond / m_Format.nSamplesPerSec;
    }
    REFERENCE_TIME position = 0;
    // When the graph gives no position, the last one read is returned, so the recorded time does
    // not fall back to 0 in the middle of a run.
    if (pSeeking == nullptr || FAILED(pSeeking->GetCurrentPosition(&position)))
        return m_rtLast;
    m_rtLast = position;
    return position;
}

// Tells the run that it has to stop the graph itself. It stays false without a duration, as such a
// recording has no end of its own.
bool CDeviceRecordingSource::Reached(REFERENCE_TIME recorded) const {
    // The own source ends its stream at the duration; the system's filter
    // goes on until the run stops it.
    return m_Live.Duration() > 0 && !m_pOwnSource && recorded >= m_Live.Duration();
}

// Unlike Reached, this asks only whether the requested length has been recorded, on either route.
bool CDeviceRecordingSource::AllIn(REFERENCE_TIME recorded) const {
    return m_Live.Duration() > 0 && recorded >= m_Live.Duration();
}

// Describes the requested format until ConnectPin has succeeded and the connection's format after
// that, so an error message before then names what was asked for.
std::wstring CDeviceRecordingSource::DescribeFormat() const {
    return CConsoleText::Format(L"PCM, %lu Hz, %u channel%ls, %u bits", m_Format.nSamplesPerSec,
                                m_Format.nChannels, m_Format.nChannels == 1 ? L"" : L"s",
                                m_Format.wBitsPerSample);
}

std::wstring CDeviceRecordingSource::Headline(REFERENCE_TIME recorded) const {
    return L"recorded " + Seconds(recorded) + L" from " + m_DeviceName;
}

// Gap figures exist only for the recorder's own source; with the system's filter the summary has
// just the source line.
std::wstring CDeviceRecordingSource::Describe(IPin *) const {
    std::wstring lines = L"  source    " + m_SourceNote + L"\n";
    if (m_pOwnSource) {
        const CWaveInSourcePin &pin = m_pOwnSource->Pin();
        lines += pin.Gaps() == 0 ? std::wstring(L"  stamps    continuous, no gap\n")
                                 : CConsoleText::Format(L"  stamps    %ld gap%ls, %ls lost\n",
                                                        pin.Gaps(), pin.Gaps() == 1 ? L"" : L"s",
                                                        Seconds(pin.TimeLost()).c_str());
    }
    return lines;
}
