// CKaAudioWriterPageModel: what the property page edits, read from and
// applied to a writer filter through its public interfaces only.
#pragma once

#include <windows.h>

#include <strmif.h>

#include "NorvAudioWriter.h"

#include <string>

// The comments the page edits, by their store keys.
enum PageComment {
    PageComment_Title,
    PageComment_Artist,
    PageComment_Album,
    PageComment_Year,
    PageComment_Comment,
    PageComment_Track,
    PageComment_Genre,
    PageComment_Count
};

// The page's values, as the controls show them.
struct CKaAudioWriterPageFields {
    GUID Format = GUID_NULL;
    std::wstring FileName;
    std::wstring Comments[PageComment_Count];
    std::wstring BitRate; // decimal text, checked when applied
    LONG VbrMode = 0;
    bool HasMetadata = false; // the filter has the metadata options
    DWORD MetadataFlags = 0;  // KAWRITER_META_*
    // Write-behind (IKaAudioWriterWriteBehind). Off shows the bound a first
    // tick would take; the bound in bytes for a stream without a byte rate
    // is not edited and stays as the filter holds it.
    bool WriteBehind = false;
    std::wstring WriteBehindSeconds; // the bound: decimal seconds, to the millisecond
    DWORD Overflow = 0;              // KAWRITER_OVERFLOW_*
    std::wstring FlushSeconds;       // whole seconds, 0: never
};

// The page's view of one filter. Nothing here touches a window, so the
// rules (what counts as a change, in which order changes go to the filter,
// how a refusal reads) are the same whatever shows them. The filter's own
// interfaces decide: a change the filter refuses is reported, not forced.
class CKaAudioWriterPageModel {
public:
    // The formats the page offers, in list order: the rows of the format
    // registry (CKaFormatRegistry), each with its label.
    static int FormatCount();
    static const GUID &FormatAt(int index);
    static const wchar_t *FormatLabelAt(int index);
    // Store keys of the edited comments, in PageComment order.
    static const char *const kCommentKeys[PageComment_Count];

    CKaAudioWriterPageModel() = default;
    ~CKaAudioWriterPageModel() { Detach(); }

    // Takes the filter's interfaces; E_NOINTERFACE when it is not a writer.
    HRESULT Attach(IUnknown *pFilter);
    void Detach();
    bool Attached() const { return m_pWriter != nullptr; }

    // The filter's current values.
    HRESULT Read(CKaAudioWriterPageFields *pFields) const;

    // Hands every value that differs from the filter's current one to the
    // filter: format, then file name, comments, the metadata options, the
    // write-behind settings, then the WMA settings. S_OK
    // when the filter took them all; otherwise the first refusal's HRESULT,
    // with *pMessage saying in words what was refused and why. Changes the
    // filter took stay applied.
    HRESULT Apply(const CKaAudioWriterPageFields &wanted, std::wstring *pMessage) const;

    // The bound shown for a number of milliseconds: "10", "2.5", "0.125".
    static std::wstring SecondsText(DWORD ms);
    // Decimal seconds with at most three places, blanks around allowed.
    static bool ParseSeconds(const std::wstring &text, DWORD *pMs);

    // "0x80070003: The system cannot find the path specified." for a code.
    static std::wstring DescribeHResult(HRESULT hr);

private:
    CKaAudioWriterPageModel(const CKaAudioWriterPageModel &) = delete;
    CKaAudioWriterPageModel &operator=(const CKaAudioWriterPageModel &) = delete;

    HRESULT ReadComment(int index, std::wstring *pValue) const;
    HRESULT WriteComment(int index, const std::wstring &value) const;
    HRESULT ApplyWriteBehind(const CKaAudioWriterPageFields &wanted, std::wstring *pMessage) const;
    HRESULT ApplySettings(LONG bitRate, LONG vbrMode, std::wstring *pMessage) const;
    static const wchar_t *FormatName(REFGUID format);

    IUnknown *m_pFilter = nullptr;
    IKaAudioWriter *m_pWriter = nullptr;
    IFileSinkFilter *m_pSink = nullptr;
    IDSFCommonAudioComments *m_pComments = nullptr;
    IDSFCommonAudioSettings *m_pSettings = nullptr;
    IKaAudioWriterMetadata *m_pMetadata = nullptr; // optional: Unicode comments
    IKaAudioWriterWriteBehind *m_pWriteBehind = nullptr;
};
