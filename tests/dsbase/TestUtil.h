// Helpers shared by the base layer's tests: reference counts, samples from
// the runtime's allocator, a WAV fixture and unique temporary paths.
#pragma once

#include <strmif.h>

#include <string>

// The current reference count of p (AddRef then Release).
ULONG RefCount(IUnknown *p);

// A committed memory allocator of the runtime with cBuffers buffers of cbBuffer bytes.
IMemAllocator *CreateCommittedAllocator(long cBuffers, long cbBuffer);

// A temporary path that is unique to this process: <temp>\dsbase_test_<pid>_<tag>.
std::wstring TempPath(const wchar_t *pTag);

// Writes a 16-bit stereo PCM RIFF/WAVE file of cbData bytes (a ramp).
bool WriteWavFile(const std::wstring &path, DWORD nSamplesPerSec, DWORD cbData);
