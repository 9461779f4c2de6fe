// CCaptureDevices: the system's audio capture devices, as the DirectShow
// device category lists them, with the waveIn device behind each.
#pragma once

#include <windows.h>

#include <strmif.h>

#include <string>
#include <vector>

// Lists CLSID_AudioInputDeviceCategory; where the category is empty, the
// waveIn devices stand in. Each entry knows its waveIn device (the
// category's "WaveInID" property, else the waveIn device of the same
// name), which the recorder's own source records from when the system's
// capture filter offers no output pin (Wine 8's has no pins at all).
class CCaptureDevices {
public:
    struct Device {
        std::wstring name;
        IMoniker *pMoniker = nullptr; // add-referenced; NULL for a waveIn-only entry
        LONG waveInId = -1;           // -1: no waveIn device known
    };

    CCaptureDevices() = default;
    ~CCaptureDevices();
    CCaptureDevices(const CCaptureDevices &) = delete;
    CCaptureDevices &operator=(const CCaptureDevices &) = delete;

    HRESULT Enumerate();
    const std::vector<Device> &Devices() const { return m_Devices; }

    // Finds a device by its number in the list or by name (case ignored;
    // a unique part of a name is enough). False with *pWhy set.
    bool Find(const std::wstring &choice, size_t *pIndex, std::wstring *pWhy) const;

    // The system's capture filter of device `index`; S_FALSE with
    // *ppFilter NULL when the entry has none.
    HRESULT CreateSystemFilter(size_t index, IBaseFilter **ppFilter) const;
    // The first output pin of a filter, add-referenced, or NULL.
    static IPin *OutputPin(IBaseFilter *pFilter);

private:
    static LONG WaveInIdByName(const std::wstring &name);
    void Clear();

    std::vector<Device> m_Devices;
};
