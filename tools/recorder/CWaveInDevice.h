// CWaveInDevice: a waveIn capture device with a ring of buffers that the
// driver fills in order and signals through an event.
#pragma once

#include <windows.h>

#include <mmsystem.h>

#include <memory>
#include <vector>

// The driver returns buffers in the order they were queued; the reader
// takes the oldest finished one, uses its bytes and queues it again. While
// at least one buffer is queued the driver never runs dry, so the data is
// continuous; AllReturned tells a reader that came late that the driver
// may have had nowhere to put its data. Used by one thread at a time (the
// capture thread between Start and Close).
class CWaveInDevice {
public:
    CWaveInDevice() = default;
    ~CWaveInDevice() { Close(); }
    CWaveInDevice(const CWaveInDevice &) = delete;
    CWaveInDevice &operator=(const CWaveInDevice &) = delete;

    // Opens device `id` (WAVE_MAPPER for the default) in `format` with
    // `count` buffers of cbBuffer bytes, all queued; capture begins at Start.
    HRESULT Open(UINT id, const WAVEFORMATEX &format, DWORD cbBuffer, int count);
    HRESULT Start();
    // Set by the driver each time it returns a buffer.
    HANDLE DataEvent() const { return m_hEvent; }
    // The oldest returned buffer, or false when the driver still holds it.
    bool Peek(const BYTE **ppData, DWORD *pcb) const;
    // Queues the buffer Peek showed again.
    HRESULT Requeue();
    // True when the driver holds no buffer at all.
    bool AllReturned() const;
    // Stops capture and gives every buffer back; safe to call twice.
    void Close();

    // The waveIn result as an HRESULT of the multimedia facility's errors.
    static HRESULT FromMmResult(MMRESULT result);

private:
    HWAVEIN m_hWaveIn = nullptr;
    HANDLE m_hEvent = nullptr;
    std::vector<WAVEHDR> m_Headers;
    std::unique_ptr<BYTE[]> m_pMemory;
    size_t m_Next = 0;
};
