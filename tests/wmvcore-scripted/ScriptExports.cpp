// The exported functions of the scripted runtime: the creation functions of
// the Windows Media Format runtime and the control API of WmvScriptedApi.h.
#include "CScriptFileSink.h"
#include "CScriptProfileManager.h"
#include "CScriptState.h"
#include "CScriptWriter.h"
#include "WmvScriptedApi.h"

// --- Creation functions ----------------------------------------------------------

extern "C" {

// The out pointer is cleared before the scripted call, so a scripted failure leaves the caller
// with null and no object made. On success the new object's first reference passes to the caller.
HRESULT WINAPI WMCreateWriter(IUnknown *pUnkCert, IWMWriter **ppWriter) {
    if (ppWriter == nullptr)
        return E_POINTER;
    *ppWriter = nullptr;
    // Only the presence of a certificate is passed on for the log; the object itself is neither
    // used nor kept.
    HRESULT hr = State().Call("WMCreateWriter", pUnkCert != nullptr ? "cert" : "null");
    if (FAILED(hr))
        return hr;
    *ppWriter = new CScriptWriter();
    return S_OK;
}

HRESULT WINAPI WMCreateWriterFileSink(IWMWriterFileSink **ppSink) {
    if (ppSink == nullptr)
        return E_POINTER;
    *ppSink = nullptr;
    // A null ppSink has already returned by now, so such a call never reaches State().
    HRESULT hr = State().Call("WMCreateWriterFileSink");
    if (FAILED(hr))
        return hr;
    *ppSink = new CScriptFileSink();
    return S_OK;
}

HRESULT WINAPI WMCreateProfileManager(IWMProfileManager **ppManager) {
    if (ppManager == nullptr)
        return E_POINTER;
    *ppManager = nullptr;
    HRESULT hr = State().Call("WMCreateProfileManager");
    if (FAILED(hr))
        return hr;
    *ppManager = new CScriptProfileManager();
    return S_OK;
}

// --- Control API -----------------------------------------------------------------

void __cdecl ScriptReset() {
    State().Reset();
}

void __cdecl ScriptClearCodecs() {
    State().ClearCodecs();
}

int __cdecl ScriptAddCodec() {
    return State().AddCodec();
}

int __cdecl ScriptAddFormat(int codec, WORD channels, DWORD samplesPerSec, WORD bitsPerSample,
                            DWORD bitRate, BOOL withFormatBlock) {
    // The comparison turns any nonzero BOOL into true; a bare BOOL in these braces would be a
    // narrowing conversion.
    return State().AddFormat(codec, ScriptFormat{channels, samplesPerSec, bitsPerSample, bitRate,
                                                 withFormatBlock != FALSE});
}

// A null name is ignored, and no rule is set.
void __cdecl ScriptFailCall(const char *name, HRESULT hr, int nth) {
    if (name != nullptr)
        State().FailCall(name, hr, nth);
}

void __cdecl ScriptSetWriterInputs(int count, int audioIndex) {
    State().SetWriterInputs(count, audioIndex);
}

int __cdecl ScriptGetLog(char *buffer, int cbBuffer) {
    return State().GetLog(buffer, cbBuffer);
}

int __cdecl ScriptGetLiveObjects() {
    // Exchanging 0 for 0 never changes the counter, so this is just an atomic read: with 3 objects
    // alive it returns 3 and writes nothing.
    return static_cast<int>(InterlockedCompareExchange(&CScriptState::s_cLiveObjects, 0, 0));
}

} // extern "C"
