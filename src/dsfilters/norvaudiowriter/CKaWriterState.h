// CKaWriterState: the writer's persistent settings and their stream layout,
// captured from and applied to a filter through its public interfaces.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <string>
#include <utility>
#include <vector>

// What IPersistStream saves: the file name and mode, the output format, the
// encoder settings, the comments and, when the filter has them, the metadata
// options. The filter is read and changed only through its interfaces, so
// the layout does not depend on how the filter keeps these values.
//
// Stream layout, little-endian: "KAWS", a 32-bit version (kVersion), the
// 32-bit length of the records that follow, then records of a 32-bit tag, a
// 32-bit length and that many bytes. A reader skips records it does not
// know; it refuses a later version, a length beyond what it accepts, and a
// record that runs past the end, and it never reads past the declared length.
class CKaWriterState {
public:
    static constexpr UINT32 kVersion = 1;
    static constexpr UINT32 kHeaderBytes = 12;
    // Records above this length are refused before anything is read.
    static constexpr UINT32 kMaxRecordBytes = 16u << 20;

    // Answered by Read for a stream written by a later version.
    static constexpr HRESULT kLaterVersion = HRESULT_FROM_WIN32(ERROR_REVISION_MISMATCH);
    // Answered for a stream whose bytes do not follow the layout.
    static constexpr HRESULT kDamaged = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    // Answered for a stream that ends before its declared length.
    static constexpr HRESULT kTruncated = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);

    std::wstring FileName;
    GUID Format = {};
    DWORD FileMode = 0;
    DWORD Settings[10] = {}; // in the order of IDSFCommonAudioSettings::GetAllSettings
    std::vector<std::pair<std::string, std::string>> Comments;
    bool HasMetadata = false;
    DWORD MetadataFlags = 0;
    char Language[4] = {};

    // Reads the filter's current values.
    HRESULT Capture(IUnknown *pFilter);
    // Gives the values to the filter; on a refusal the format and the name
    // go back to what they were and the refusal is answered.
    HRESULT ApplyTo(IUnknown *pFilter) const;

    // The whole stream: header and records.
    HRESULT Serialize(std::vector<BYTE> *pBytes) const;
    // Reads one state from the stream's current position, exactly as many
    // bytes as its header declares; *this is changed only on success.
    HRESULT Read(IStream *pStream);
    // The same from bytes in memory (the header included).
    HRESULT Parse(const BYTE *pBytes, size_t cb);

private:
    HRESULT ParseRecords(const BYTE *p, size_t cb);
};
