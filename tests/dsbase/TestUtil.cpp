// Helpers shared by the base layer's tests.
#include "TestUtil.h"

#include <mmreg.h>
#include <uuids.h>

#include <vector>

ULONG RefCount(IUnknown *p) {
    p->AddRef();
    // This Release undoes the AddRef above, so what it returns is the count before the call. The
    // caller must hold a reference, or the pair would destroy p.
    return p->Release();
}

IMemAllocator *CreateCommittedAllocator(long cBuffers, long cbBuffer) {
    IMemAllocator *pAlloc = nullptr;
    if (FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IMemAllocator, reinterpret_cast<void **>(&pAlloc))))
        return nullptr;
    ALLOCATOR_PROPERTIES want = {cBuffers, cbBuffer, 1, 0}, got = {};
    // SetProperties comes first because a committed allocator refuses new properties. On success
    // the caller owns the single reference.
    if (FAILED(pAlloc->SetProperties(&want, &got)) || FAILED(pAlloc->Commit())) {
        pAlloc->Release();
        return nullptr;
    }
    return pAlloc;
}

std::wstring TempPath(const wchar_t *pTag) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // GetTempPathW ends the directory with a backslash, so none is added here.
    return std::wstring(dir) + L"dsbase_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           pTag;
}

namespace {
void Put32(std::vector<BYTE> &v, DWORD x) {
    // The lowest byte goes first, as RIFF needs: 44100 (0xAC44) becomes 44 AC 00 00.
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<BYTE>(x >> (8 * i)));
}
void Put16(std::vector<BYTE> &v, WORD x) {
    v.push_back(static_cast<BYTE>(x));
    v.push_back(static_cast<BYTE>(x >> 8));
}
} // namespace

bool WriteWavFile(const std::wstring &path, DWORD nSamplesPerSec, DWORD cbData) {
    std::vector<BYTE> v;
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    Put32(v, 36 + cbData);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(v, 16);
    Put16(v, WAVE_FORMAT_PCM);
    Put16(v, 2);
    Put32(v, nSamplesPerSec);
    Put32(v, nSamplesPerSec * 4);
    Put16(v, 4);
    Put16(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    Put32(v, cbData);
    // The ramp wraps at 256: byte 37 is 259, stored as 3.
    for (DWORD i = 0; i < cbData; ++i)
        v.push_back(static_cast<BYTE>(i * 7));

    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD cbWritten = 0;
    BOOL ok = WriteFile(h, v.data(), static_cast<DWORD>(v.size()), &cbWritten, nullptr);
    CloseHandle(h);
    return ok && cbWritten == v.size();
}
