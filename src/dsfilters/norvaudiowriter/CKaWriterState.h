// CKaWriterState: the writer's persistent settings and their stream layout,
// captured from and applied to a filter through its public interfaces.
#pragma once

#include <windows.h>

#include <objidl.h>
#include <strmif.h>

#include "NorvAudioWriter.h"

#include <string>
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
//
// Each comment is a "CMNT" record of its narrow key and value. A value given
// as UTF-16 whose narrow form loses characters is followed by a "CMTW"
// record of its exact characters; a reader that skips it still has the
// narrow form.
//
// The write-behind settings are a "WBHD" record of four 32-bit values (bound
// in ms, bound in bytes, overflow policy, flush interval in s), saved only
// when one of them is not 0. A state without it, as earlier builds saved,
// loads with write-behind off.
class CKaWriterState {
public:
    // One entry of the comments store.
    struct Comment {
        std::string Key;
        std::string Value;      // the narrow form, as IDSFCommonAudioComments gives it
        std::wstring WideValue; // with HasWide: the exact characters
        bool HasWide = false;   // the narrow form does not give back the characters

        bool operator==(const Comment &o) const {
            return Key == o.Key && Value == o.Value && HasWide == o.HasWide &&
                   WideValue == o.WideValue;
        }
        bool operator!=(const Comment &o) const { return !(*this == o); }
    };

    static constexpr UINT32 kVersion = 1;
    static constexpr UINT32 kHeaderBytes = 12;
    // Records above this length are refused before anything is read.
    static constexpr UINT32 kMaxRecordBytes = 16u << 20;

    // Answered by Read for a stream written by a later version.
    static constexpr HRESULT kLaterVersion = KAWRITER_E_LATER_VERSION;
    // Answered for a stream whose bytes do not follow the layout.
    static constexpr HRESULT kDamaged = KAWRITER_E_BAD_STATE;
    // Answered for a stream that ends before its declared length.
    static constexpr HRESULT kTruncated = KAWRITER_E_STATE_TRUNCATED;

    std::wstring FileName;
    GUID Format = {};
    DWORD FileMode = 0;
    DWORD Settings[10] = {}; // in the order of IDSFCommonAudioSettings::GetAllSettings
    std::vector<Comment> Comments;
    bool HasMetadata = false;
    DWORD MetadataFlags = 0;
    char Language[4] = {};
    // As IKaAudioWriterWriteBehind::GetWriteBehind gives them; all 0 is off.
    DWORD WriteBehindMs = 0;
    DWORD WriteBehindBytes = 0;
    DWORD WriteBehindOverflow = 0;
    DWORD WriteBehindFlushSeconds = 0;

    // Limits of the write-behind settings, the ones SetWriteBehind takes: a
    // saved value beyond them is damage, refused before the filter sees it.
    static constexpr DWORD kMaxWriteBehindMs = 600000;
    static constexpr DWORD kMaxWriteBehindBytes = 256u * 1024 * 1024;
    static constexpr DWORD kMaxWriteBehindOverflow = KAWRITER_OVERFLOW_DROP;
    static constexpr DWORD kMaxFlushSeconds = 3600;
    // Whether the four write-behind values are within those limits.
    bool WriteBehindInRange() const;

    // Reads the filter's current values.
    HRESULT Capture(IUnknown *pFilter);
    // Gives the values to the filter; on a refusal everything goes back to
    // what it was and the refusal is answered.
    HRESULT ApplyTo(IUnknown *pFilter) const;

    // The whole stream: header and records.
    HRESULT Serialize(std::vector<BYTE> *pBytes) const;
    // Reads one state from the stream's current position, exactly as many
    // bytes as its header declares; *this is changed only on success.
    HRESULT Read(IStream *pStream);

private:
    // The filter's interfaces the state is read and given through, released
    // with the holder; the metadata interface is optional.
    struct Interfaces {
        IKaAudioWriter *pWriter = nullptr;
        IFileSinkFilter2 *pSink = nullptr;
        IDSFCommonAudioSettings *pSettings = nullptr;
        IDSFCommonAudioComments *pComments = nullptr;
        IKaAudioWriterMetadata *pMetadata = nullptr;
        IKaAudioWriterWriteBehind *pWriteBehind = nullptr; // optional
        // The first failure of the interfaces a writer must have.
        HRESULT Query(IUnknown *pFilter);
        Interfaces() = default;
        Interfaces(const Interfaces &) = delete;
        Interfaces &operator=(const Interfaces &) = delete;
        ~Interfaces();
    };

    // Gives the filter each value that differs from current (what it holds).
    HRESULT Give(IUnknown *pFilter, const CKaWriterState &current) const;
    HRESULT ParseRecords(const BYTE *p, size_t cb);
};
