// The Win32 file sink: unbuffered file output and synchronous read-back.
#include "common/fileio/CDPFileIO32.h"

#include <new>

namespace {

// 64-bit results carry error codes sign-extended.
const LONGLONG kFail64 = static_cast<LONGLONG>(static_cast<LONG>(E_FAIL));

// LONGLONG, so the division in GetSectorCount is done in 64 bits.
const LONGLONG kSectorSize = 2048;

// The error of a failed system call, never NO_ERROR: a caller that was told
// of a failure must also be able to say which one.
DWORD LastErrorOr(DWORD fallback) {
    const DWORD error = GetLastError();
    return error != NO_ERROR ? error : fallback;
}

} // namespace

CDPFileIO32::CDPFileIO32()
    : m_hFile(INVALID_HANDLE_VALUE), m_dwAccess(0), m_llLength(0), m_dwSinkError(NO_ERROR) {}

CDPFileIO32::~CDPFileIO32() {
    // The qualified call names this class's own Close, the version a destructor would run in any
    // case.
    CDPFileIO32::Close();
}

// --- CAsyncReader32 ---

HRESULT CDPFileIO32::ReadAt(LONGLONG llPosition, ULONG count, void *pBuffer, ULONG *pcbRead) {
    // Held across both the seek and the read, so no other operation on this sink can move the file
    // position between them. Seek64 and Read take the lock again on the same thread.
    CAutoLock lock(&m_Lock);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return E_FAIL;
    }
    if (pBuffer == NULL || pcbRead == NULL) {
        return E_POINTER;
    }
    // A negative position is refused by the system and ends up here as E_INVALIDARG. A successful
    // seek moves the shared file position, so a later Read or Write continues after the bytes read
    // here.
    if (Seek64(llPosition, 0) < 0) {
        return E_INVALIDARG;
    }
    return Read(count, pBuffer, pcbRead);
}

HRESULT CDPFileIO32::Read(ULONG count, void *pBuffer, ULONG *pcbRead) {
    CAutoLock lock(&m_Lock);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return E_FAIL;
    }
    if (pBuffer == NULL || pcbRead == NULL) {
        return E_POINTER;
    }
    DWORD cbRead = 0;
    if (!ReadFile(m_hFile, pBuffer, count, &cbRead, NULL)) {
        *pcbRead = cbRead;
        return E_FAIL;
    }
    *pcbRead = cbRead;
    // ReadFile succeeds at the end of the file with a short count. Asking for 4096 bytes with 1000
    // left gives S_FALSE and a count of 1000; the next call gives S_FALSE and 0.
    return cbRead == count ? S_OK : S_FALSE;
}

HRESULT CDPFileIO32::GetLength(LONGLONG *pTotal, LONGLONG *pAvailable) {
    CAutoLock lock(&m_Lock);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return E_FAIL;
    }
    if (pTotal == NULL || pAvailable == NULL) {
        return E_POINTER;
    }
    // 0 means the size is not known yet, as after an open for writing. Once a positive size has
    // been found it is kept until Close.
    if (m_llLength <= 0) {
        m_llLength = GetSize64();
        // An empty file lands here too: both lengths are set to 0 and the answer is E_FAIL.
        if (m_llLength <= 0) {
            *pTotal = 0;
            *pAvailable = 0;
            return E_FAIL;
        }
    }
    *pTotal = m_llLength;
    *pAvailable = m_llLength;
    return S_OK;
}

HRESULT CDPFileIO32::WaitIdle() {
    // Every operation holds the lock for its whole run, so getting it means
    // none is running.
    CAutoLock lock(&m_Lock);
    return S_FALSE;
}

HRESULT CDPFileIO32::WaitIdle2() {
    return WaitIdle();
}

LONG CDPFileIO32::Reserved() {
    return 0;
}

// --- CBaseFileIO32Writer ---

LONG CDPFileIO32::Write(const void *pData, ULONG count) {
    CAutoLock lock(&m_Lock);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return -1;
    }
    if (pData == NULL) {
        return E_POINTER;
    }
    // Never a count below the one asked for: a short write is a failure.
    const HRESULT hr = WriteWhole(pData, count);
    return SUCCEEDED(hr) ? static_cast<LONG>(count) : hr;
}

// --- CBaseFileIO32Controls ---

HRESULT CDPFileIO32::Open(const WCHAR *pszFileName, DWORD dwAccess) {
    CAutoLock lock(&m_Lock);
    // Refused before OpenCommon runs, so a NULL name leaves the file that is open now untouched.
    if (pszFileName == NULL) {
        return E_POINTER;
    }
    return OpenCommon(pszFileName, NULL, dwAccess);
}

HRESULT CDPFileIO32::OpenA(const char *pszFileName, DWORD dwAccess) {
    CAutoLock lock(&m_Lock);
    if (pszFileName == NULL) {
        return E_POINTER;
    }
    return OpenCommon(NULL, pszFileName, dwAccess);
}

HRESULT CDPFileIO32::OpenCommon(const WCHAR *pszNameW, const char *pszNameA, DWORD dwAccess) {
    Close();

    DWORD dwDisposition;
    if (dwAccess == GENERIC_WRITE) {
        // OPEN_ALWAYS keeps an existing file at its full length: the filter
        // overwrites from offset 0 and ends the file itself when it finishes.
        dwDisposition = OPEN_ALWAYS;
    } else if (dwAccess == GENERIC_READ) {
        dwDisposition = OPEN_EXISTING;
    } else {
        return E_FAIL;
    }

    const HANDLE hFile = pszNameW != NULL ? CreateFileW(pszNameW, dwAccess, FILE_SHARE_READ, NULL,
                                                        dwDisposition, FILE_ATTRIBUTE_NORMAL, NULL)
                                          : CreateFileA(pszNameA, dwAccess, FILE_SHARE_READ, NULL,
                                                        dwDisposition, FILE_ATTRIBUTE_NORMAL, NULL);
    if (hFile == INVALID_HANDLE_VALUE) {
        return E_FAIL;
    }

    try {
        if (pszNameW != NULL) {
            m_NameW.assign(pszNameW);
        } else {
            m_NameA.assign(pszNameA);
        }
    } catch (const std::bad_alloc &) {
        CloseHandle(hFile);
        m_NameA.clear();
        m_NameW.clear();
        return E_OUTOFMEMORY;
    }
    m_hFile = hFile;
    m_llLength = 0;
    m_dwSinkError = NO_ERROR;

    if (dwAccess == GENERIC_READ) {
        m_llLength = GetSize64();
        if (m_llLength < 0) {
            Close();
            return E_FAIL;
        }
    }
    m_dwAccess = dwAccess;
    return S_OK;
}

// Does not shorten the file: older bytes beyond the written part stay unless SetEndOfFile ran
// first. Clearing the names ends the life of a pointer handed out by GetFileNameA.
void CDPFileIO32::Close() {
    CAutoLock lock(&m_Lock);
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        m_hFile = INVALID_HANDLE_VALUE;
    }
    m_NameA.clear();
    m_NameW.clear();
    m_llLength = 0;
}

LONGLONG CDPFileIO32::Seek64(LONGLONG llPosition, DWORD /*dwUnused*/) {
    CAutoLock lock(&m_Lock);
    // The position is split into two 32-bit halves: 5,000,000,000 (0x12A05F200) becomes high 1 and
    // low 0x2A05F200. Because a high part is passed, the system reads the low part as unsigned.
    LONG lHigh = static_cast<LONG>(llPosition >> 32);
    // A position whose low part equals INVALID_SET_FILE_POINTER is valid;
    // only the error code tells a failure apart, so it starts clear.
    SetLastError(NO_ERROR);
    const DWORD dwLow =
        SetFilePointer(m_hFile, static_cast<LONG>(llPosition & 0xFFFFFFFF), &lHigh, FILE_BEGIN);
    if (dwLow == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        return kFail64;
    }
    return llPosition;
}

LONG CDPFileIO32::Seek(LONG lPosition, DWORD /*dwUnused*/) {
    CAutoLock lock(&m_Lock);
    // With no high part the system takes the position as signed and refuses negative ones. The
    // largest valid one is 0x7FFFFFFF, so a success can never look like INVALID_SET_FILE_POINTER
    // and no error code has to be checked.
    if (SetFilePointer(m_hFile, lPosition, NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        return E_FAIL;
    }
    return lPosition;
}

LONG CDPFileIO32::GetSize() {
    CAutoLock lock(&m_Lock);
    // The low 32 bits of the size; the high part is dropped.
    const LONGLONG llSize = GetSize64();
    if (llSize < 0) {
        return -1;
    }
    // A file of 5,000,000,000 bytes gives 705,032,704.
    return static_cast<LONG>(static_cast<DWORD>(llSize));
}

LONGLONG CDPFileIO32::GetSectorCount() {
    CAutoLock lock(&m_Lock);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const LONGLONG llSize = GetSize64();
    if (llSize < 0) {
        return kFail64;
    }
    // Rounds down, so a partial last sector is not counted: 5000 bytes give 2, 2047 bytes give 0.
    return llSize / kSectorSize;
}

LONGLONG CDPFileIO32::GetSize64() {
    CAutoLock lock(&m_Lock);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return -1;
    }
    DWORD dwHigh = 0;
    // A file of 4 GiB minus 1 byte has a low part equal to INVALID_FILE_SIZE, so only the error
    // code marks a failure, and it must be clear beforehand.
    SetLastError(NO_ERROR);
    const DWORD dwLow = GetFileSize(m_hFile, &dwHigh);
    if (dwLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return -1;
    }
    // dwLow is unsigned and widens without sign extension, so it cannot disturb the high half:
    // high 1 and low 0x10 give 4,294,967,312.
    return (static_cast<LONGLONG>(dwHigh) << 32) | dwLow;
}

const char *CDPFileIO32::GetFileNameA() {
    CAutoLock lock(&m_Lock);
    // A wide name is converted on the first request and then kept. With no name stored the answer
    // is an empty string, not NULL.
    if (m_NameA.empty() && !m_NameW.empty()) {
        // Two bytes per UTF-16 unit cover every double-byte ANSI code page.
        // When the conversion fails the name stays empty rather than holding
        // whatever the target buffer had.
        try {
            const int cbTarget = static_cast<int>(2 * (m_NameW.size() + 1));
            std::string converted(static_cast<size_t>(cbTarget), '\0');
            // The length of -1 makes the call convert the terminator too, and cb counts it. A
            // five-letter ASCII name has a 12-byte target and gives cb 6, and the resize below
            // cuts the text back to 5.
            const int cb = WideCharToMultiByte(CP_THREAD_ACP, 0, m_NameW.c_str(), -1, &converted[0],
                                               cbTarget, NULL, NULL);
            if (cb > 0) {
                converted.resize(static_cast<size_t>(cb - 1));
                // The swap cannot throw, so m_NameA holds either the whole converted name or
                // nothing.
                m_NameA.swap(converted);
            }
        } catch (const std::bad_alloc &) {
            m_NameA.clear();
        }
    }
    return m_NameA.c_str();
}

DWORD CDPFileIO32::GetAccess() {
    CAutoLock lock(&m_Lock);
    return m_dwAccess;
}

HRESULT CDPFileIO32::SetEndOfFile() {
    CAutoLock lock(&m_Lock);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return E_FAIL;
    }
    return ::SetEndOfFile(m_hFile) ? S_OK : HRESULT_FROM_WIN32(LastErrorOr(ERROR_WRITE_FAULT));
}

HRESULT CDPFileIO32::FlushBuffers() {
    CAutoLock lock(&m_Lock);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        return E_FAIL;
    }
    return ::FlushFileBuffers(m_hFile) ? S_OK : HRESULT_FROM_WIN32(LastErrorOr(ERROR_WRITE_FAULT));
}

// --- CBaseByteSink ---

HRESULT CDPFileIO32::PutBytes(const void *pData, ULONG count) {
    CAutoLock lock(&m_Lock);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        m_dwSinkError = ERROR_INVALID_HANDLE;
        return HRESULT_FROM_WIN32(m_dwSinkError);
    }
    if (pData == NULL && count != 0) {
        return E_POINTER;
    }
    return WriteWhole(pData, count);
}

HRESULT CDPFileIO32::WriteWhole(const void *pData, ULONG count) {
    // A write that stores part of the bytes (a file-size limit, a nearly
    // full disk) is given the rest again: either it goes in or the system
    // now names the reason. No progress without a reason is a full disk.
    const BYTE *p = static_cast<const BYTE *>(pData);
    while (count != 0) {
        DWORD cbWritten = 0;
        if (!WriteFile(m_hFile, p, count, &cbWritten, NULL)) {
            m_dwSinkError = LastErrorOr(ERROR_WRITE_FAULT);
            return HRESULT_FROM_WIN32(m_dwSinkError);
        }
        if (cbWritten == 0) {
            m_dwSinkError = ERROR_DISK_FULL;
            return HRESULT_FROM_WIN32(m_dwSinkError);
        }
        p += cbWritten;
        count -= cbWritten;
    }
    return S_OK;
}

HRESULT CDPFileIO32::SeekTo(ULONGLONG position) {
    CAutoLock lock(&m_Lock);
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    if (to.QuadPart < 0 || !SetFilePointerEx(m_hFile, to, NULL, FILE_BEGIN)) {
        m_dwSinkError = to.QuadPart < 0 ? ERROR_NEGATIVE_SEEK : LastErrorOr(ERROR_SEEK);
        return HRESULT_FROM_WIN32(m_dwSinkError);
    }
    return S_OK;
}

HRESULT CDPFileIO32::TruncateHere() {
    CAutoLock lock(&m_Lock);
    if (m_hFile == INVALID_HANDLE_VALUE) {
        m_dwSinkError = ERROR_INVALID_HANDLE;
        return HRESULT_FROM_WIN32(m_dwSinkError);
    }
    // Nothing beyond the position: no cut. Setting the end of a file anyway
    // costs more than the call: some file systems then flush the whole file
    // when it is closed, as they do for a file replaced by truncation.
    LARGE_INTEGER zero = {}, position = {}, size = {};
    if (SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT) && GetFileSizeEx(m_hFile, &size) &&
        size.QuadPart <= position.QuadPart) {
        return S_OK;
    }
    if (::SetEndOfFile(m_hFile)) {
        return S_OK;
    }
    const DWORD error = LastErrorOr(ERROR_WRITE_FAULT);
    // A device or a pipe has no end to set and no old tail to drop.
    if (GetFileType(m_hFile) != FILE_TYPE_DISK) {
        return S_OK;
    }
    m_dwSinkError = error;
    return HRESULT_FROM_WIN32(m_dwSinkError);
}

void CDPFileIO32::CloseOutput() {
    Close();
}

DWORD CDPFileIO32::LastSinkError() const {
    // A single aligned word: read without the lock, which a const method
    // cannot take.
    return m_dwSinkError;
}
