// A separate client process: creates the writer through the registry with
// CoCreateInstance, as a host application would. Exit code 0 when the
// object came and its last Release returned zero.
#include <windows.h>

#include "NorvAudioWriter.h"

#include <strmif.h>

#include <cstdio>

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 10;
    IBaseFilter *pFilter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_KaAudioWriter, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IBaseFilter, reinterpret_cast<void **>(&pFilter));
    int code = 0;
    if (FAILED(hr)) {
        std::printf("CoCreateInstance answered 0x%08lx\n", static_cast<unsigned long>(hr));
        code = 1;
    } else {
        CLSID clsid = GUID_NULL;
        if (FAILED(pFilter->GetClassID(&clsid)) || !IsEqualCLSID(clsid, CLSID_KaAudioWriter))
            code = 2;
        ULONG left = pFilter->Release();
        if (left != 0) {
            std::printf("last Release returned %lu\n", left);
            code = 3;
        }
    }
    CoUninitialize();
    return code;
}
