// CCaptureDevices: the category walk, the waveIn matching, the lookup.
#include "CCaptureDevices.h"

#include <dshow.h>
#include <mmsystem.h>
#include <oleauto.h>

#include <cwctype>

namespace {
// Find lowers both the wanted name and each device name with this, so the comparison ignores case
// on both sides.
std::wstring Lower(std::wstring text) {
    for (wchar_t &c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Decides whether a choice is a list number or a name. At most six digits count as a number, which
// keeps the later wcstoul far from overflow; a longer run of digits is looked up as a name.
bool IsNumber(const std::wstring &text) {
    if (text.empty() || text.size() > 6)
        return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}
} // namespace

CCaptureDevices::~CCaptureDevices() {
    Clear();
}

// The list holds one reference on each moniker. Device has no destructor and copies the bare
// pointer, so entries must be released here before they are dropped, and a copy of a Device must
// not release its own.
void CCaptureDevices::Clear() {
    for (Device &device : m_Devices)
        if (device.pMoniker)
            device.pMoniker->Release();
    m_Devices.clear();
}

// Compares only as many characters as waveIn returned. "Microphone (High Definition Audio Device)"
// comes back as the 31 characters "Microphone (High Definition Aud" and still matches. The lowest
// id wins when several devices share that beginning.
LONG CCaptureDevices::WaveInIdByName(const std::wstring &name) {
    // waveIn names are cut to MAXPNAMELEN - 1 characters.
    const UINT count = waveInGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEINCAPSW caps = {};
        if (waveInGetDevCapsW(id, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
            continue;
        std::wstring pname = caps.szPname;
        // An empty waveIn name would match every device, as a prefix of length 0.
        if (!pname.empty() && name.compare(0, pname.size(), pname) == 0)
            return static_cast<LONG>(id);
    }
    return -1;
}

// Rebuilds the list from scratch, so indexes from an earlier call no longer hold. COM must be
// initialized on the calling thread for the category walk; if that walk fails or finds nothing,
// the waveIn devices fill the list instead.
HRESULT CCaptureDevices::Enumerate() {
    Clear();
    ICreateDevEnum *pDevEnum = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ICreateDevEnum, reinterpret_cast<void **>(&pDevEnum));
    IEnumMoniker *pEnum = nullptr;
    if (SUCCEEDED(hr))
        hr = pDevEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, &pEnum, 0);
    if (pDevEnum)
        pDevEnum->Release();
    // S_FALSE: the category is empty.
    if (hr == S_OK && pEnum) {
        IMoniker *pMoniker = nullptr;
        // Next hands over a reference with each moniker. It is not released in the loop but moves
        // into the entry, where Clear finds it.
        while (pEnum->Next(1, &pMoniker, nullptr) == S_OK) {
            Device device;
            device.pMoniker = pMoniker;
            IPropertyBag *pBag = nullptr;
            if (SUCCEEDED(pMoniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                  reinterpret_cast<void **>(&pBag)))) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(pBag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
                    device.name = v.bstrVal;
                // Frees the name string and empties the variant, so that the second Read can use
                // it again.
                VariantClear(&v);
                // The property is converted in place to a 32-bit integer, whatever type the bag
                // delivers. If the read or the conversion fails, waveInId keeps its -1 and the
                // name match below takes over.
                if (SUCCEEDED(pBag->Read(L"WaveInID", &v, nullptr)) &&
                    SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4)))
                    device.waveInId = v.lVal;
                VariantClear(&v);
                pBag->Release();
            }
            if (device.waveInId < 0)
                device.waveInId = WaveInIdByName(device.name);
            m_Devices.push_back(device);
        }
    }
    if (pEnum)
        pEnum->Release();
    if (!m_Devices.empty())
        return S_OK;

    // These entries have no moniker, so CreateSystemFilter answers S_FALSE for them. Their names
    // are the shortened ones waveIn gives.
    const UINT count = waveInGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEINCAPSW caps = {};
        if (waveInGetDevCapsW(id, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
            continue;
        Device device;
        device.name = caps.szPname;
        device.waveInId = static_cast<LONG>(id);
        m_Devices.push_back(device);
    }
    return S_OK;
}

// Works on the list of the last Enumerate call. A choice made of digits is taken as an index and
// never compared with names. *pIndex is written only on success.
bool CCaptureDevices::Find(const std::wstring &choice, size_t *pIndex, std::wstring *pWhy) const {
    if (m_Devices.empty()) {
        *pWhy = L"this system has no audio capture device";
        return false;
    }
    if (IsNumber(choice)) {
        size_t index = std::wcstoul(choice.c_str(), nullptr, 10);
        if (index >= m_Devices.size()) {
            *pWhy = L"there is no capture device number " + choice + L" (see --list-devices)";
            return false;
        }
        *pIndex = index;
        return true;
    }
    const std::wstring wanted = Lower(choice);
    size_t found = m_Devices.size();
    size_t matches = 0;
    for (size_t i = 0; i < m_Devices.size(); ++i) {
        const std::wstring name = Lower(m_Devices[i].name);
        // An exact name wins at once, even after partial matches: with "Line In" and "Line" in the
        // list, "line" picks the second instead of being ambiguous.
        if (name == wanted) {
            *pIndex = i;
            return true;
        }
        if (name.find(wanted) != std::wstring::npos) {
            found = i;
            ++matches;
        }
    }
    if (matches == 1) {
        *pIndex = found;
        return true;
    }
    *pWhy = matches == 0 ? L"no capture device is called '" + choice + L"' (see --list-devices)"
                         : L"several capture devices match '" + choice +
                               L"'; give the whole name or the number (see --list-devices)";
    return false;
}

// S_FALSE passes a SUCCEEDED test, so callers have to look at *ppFilter before using it. The
// caller owns the filter it gets.
HRESULT CCaptureDevices::CreateSystemFilter(size_t index, IBaseFilter **ppFilter) const {
    if (!ppFilter)
        return E_POINTER;
    *ppFilter = nullptr;
    if (index >= m_Devices.size())
        return E_INVALIDARG;
    IMoniker *pMoniker = m_Devices[index].pMoniker;
    if (!pMoniker)
        return S_FALSE;
    return pMoniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                  reinterpret_cast<void **>(ppFilter));
}

IPin *CCaptureDevices::OutputPin(IBaseFilter *pFilter) {
    IEnumPins *pEnum = nullptr;
    if (!pFilter || FAILED(pFilter->EnumPins(&pEnum)) || !pEnum)
        return nullptr;
    IPin *pFound = nullptr;
    IPin *pPin = nullptr;
    while (!pFound && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        // Starting from input means that a pin whose direction cannot be read is released and
        // skipped.
        PIN_DIRECTION direction = PINDIR_INPUT;
        if (SUCCEEDED(pPin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
            pFound = pPin;
        else
            pPin->Release();
    }
    pEnum->Release();
    return pFound;
}
