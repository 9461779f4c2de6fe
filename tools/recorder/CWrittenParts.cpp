// CWrittenParts: the writer's report, the summary lines and the warnings.
#include "CWrittenParts.h"

#include "dsfilters/norvaudiowriter/formats/CKaFormatRegistry.h"

#include "CConsoleText.h"
#include "NorvAudioWriter.h"

namespace {
// The report's bit of each comment key (IKaAudioWriterReport::GetInfoFields).
DWORD InfoBit(const std::string &key) {
    // The position in this table is the bit number: title gives 1, artist 2 and genre, at index 6,
    // 64. Reordering the keys would misread the writer's report.
    static const char *const keys[] = {"title",   "artist", "album", "year",
                                       "comment", "track",  "genre"};
    for (DWORD i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i) {
        if (key == keys[i])
            return 1u << i;
    }
    // No bit for an unknown key, so the mask test in PlacesOf fails and LIST/INFO is not named for
    // it.
    return 0;
}

// A comment given with an empty value counts as absent, so an empty track does not shorten the
// ID3v1 comment field.
bool HasComment(const CRecorderOptions &options, const char *key) {
    for (const auto &comment : options.Comments()) {
        if (comment.first == key && !comment.second.empty())
            return true;
    }
    return false;
}
} // namespace

// Clears m_bKnown first, so a repeated call that fails does not leave an earlier report standing.
// The masks may then hold old values, which is why Describe and Warnings test m_bKnown before
// using them.
bool CWrittenParts::Read(IBaseFilter *pWriter) {
    m_bKnown = false;
    IKaAudioWriterReport *pReport = nullptr;
    if (pWriter == nullptr || FAILED(pWriter->QueryInterface(IID_IKaAudioWriterReport,
                                                             reinterpret_cast<void **>(&pReport))))
        return false;
    // Both queries have to succeed: parts without the INFO fields would make PlacesOf miss
    // comments.
    m_bKnown = SUCCEEDED(pReport->GetWrittenParts(&m_dwParts)) &&
               SUCCEEDED(pReport->GetInfoFields(&m_dwInfoFields));
    pReport->Release();
    return m_bKnown;
}

// Replays what ID3v1 does to a text: convert to ANSI, cut to the field, convert back and compare.
// The year "2024-05" makes 7 bytes, is cut to 4, and the answer is false with "2024" in *pHeld.
// Track and genre answer true and leave *pHeld untouched.
bool CWrittenParts::Id3v1Exact(const CRecorderOptions &options, const std::string &key,
                               const std::wstring &text, std::wstring *pHeld) {
    // ID3v1 keeps ANSI text in fixed fields: 30 bytes, the year 4, the
    // comment 28 when a track number takes the last two.
    size_t cbField = 30;
    if (key == "year")
        cbField = 4;
    else if (key == "comment" && HasComment(options, "track"))
        cbField = 28;
    else if (key == "track" || key == "genre")
        cbField = 0; // a number of the tag, not text: nothing to compare
    BOOL bDefaultUsed = FALSE;
    // WC_NO_BEST_FIT_CHARS makes a character without an exact ANSI equivalent set bDefaultUsed
    // instead of passing as a look-alike. The conversion below omits the flag, so the held text
    // can show the look-alike.
    const int cb =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, &bDefaultUsed);
    std::string bytes(cb > 0 ? cb : 0, '\0');
    if (cb > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &bytes[0], cb,
                            nullptr, nullptr);
    if (cbField == 0)
        return true;
    // The limit counts bytes, so in a double-byte code page fewer than 30 characters may fit.
    if (bytes.size() > cbField)
        bytes.resize(cbField);
    const int cch =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    pHeld->assign(cch > 0 ? cch : 0, L'\0');
    if (cch > 0)
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &(*pHeld)[0],
                            cch);
    return !bDefaultUsed && *pHeld == text;
}

// Starts from the parts the writer reported, not from the options. Only LIST/INFO is checked per
// key; the other parts are taken to hold the comment once they were written. ID3v1 is the one
// place whose bExact can be false.
std::vector<CWrittenParts::Place> CWrittenParts::PlacesOf(const CRecorderOptions &options,
                                                          const std::string &key) const {
    std::vector<Place> places;
    if (m_dwParts & KAWRITER_WROTE_ID3V2)
        places.push_back({L"ID3v2.3", true});
    if (m_dwParts & KAWRITER_WROTE_ID3V1) {
        std::wstring held;
        std::wstring text;
        // No break: when a key was given more than once, the last value is the one tested.
        for (const auto &comment : options.Comments()) {
            if (comment.first == key)
                text = comment.second;
        }
        places.push_back({L"ID3v1", Id3v1Exact(options, key, text, &held)});
    }
    if ((m_dwParts & KAWRITER_WROTE_RIFF_INFO) && (m_dwInfoFields & InfoBit(key)))
        places.push_back({L"LIST/INFO", true});
    if (m_dwParts & KAWRITER_WROTE_ID3_CHUNK)
        places.push_back({L"id3 chunk", true});
    return places;
}

std::wstring CWrittenParts::Describe(const CRecorderOptions &options) const {
    if (!m_bKnown)
        return std::wstring();
    std::wstring text;
    if (m_dwParts & KAWRITER_WROTE_ID3V2)
        text += L" ID3v2.3";
    if (m_dwParts & KAWRITER_WROTE_ID3V1)
        text += L" ID3v1";
    if (m_dwParts & KAWRITER_WROTE_XING)
        text += L" Info/Xing";
    if (m_dwParts & KAWRITER_WROTE_RIFF_INFO)
        text += L" LIST/INFO";
    if (m_dwParts & KAWRITER_WROTE_ID3_CHUNK)
        text += L" id3 chunk";
    if (m_dwParts & KAWRITER_WROTE_BEXT)
        text += L" bext";
    if (m_dwParts & KAWRITER_WROTE_CUE)
        text += L" cue";
    if (text.empty())
        return std::wstring();
    // Each name in text brings its own leading space, which separates the first from the label.
    std::wstring lines = L"  metadata " + text + L"\n";

    // Per part, the comments it holds: "ID3v2.3: title artist; ID3v1: title".
    static const wchar_t *const parts[] = {L"ID3v2.3", L"ID3v1", L"LIST/INFO", L"id3 chunk"};
    std::wstring fields;
    // Goes by part on the outside so that the line groups keys under their part. Names are
    // compared by content, so these literals have to be spelled as in PlacesOf or the part drops
    // out of the line.
    for (const wchar_t *pszPart : parts) {
        std::wstring keys;
        for (const auto &comment : options.Comments()) {
            if (comment.second.empty())
                continue;
            for (const Place &place : PlacesOf(options, comment.first)) {
                if (std::wstring(place.pszName) == pszPart)
                    keys += L" " + std::wstring(comment.first.begin(), comment.first.end());
            }
        }
        // The semicolon comes only before the second and later groups; a part without keys adds
        // nothing.
        if (!keys.empty())
            fields += (fields.empty() ? L"" : L";") + std::wstring(L" ") + pszPart + L":" + keys;
    }
    if (!fields.empty())
        lines += L"  fields   " + fields + L"\n";
    return lines;
}

std::vector<std::wstring> CWrittenParts::Warnings(const CRecorderOptions &options) const {
    std::vector<std::wstring> warnings;
    // An encoder keeps the comments in a header of its own (WMA's attributes,
    // FLAC's Vorbis comment, UTF-8 and whole), which the report does not cover.
    if (!m_bKnown || (options.OutputFormatRow().dwSupports & KAFORMAT_ENCODER_SETTINGS))
        return warnings;
    for (const auto &comment : options.Comments()) {
        if (comment.second.empty())
            continue;
        const std::wstring key(comment.first.begin(), comment.first.end());
        const std::vector<Place> places = PlacesOf(options, comment.first);
        // One exact place is enough: a title cut short in ID3v1 but whole in ID3v2.3 gives no
        // warning.
        bool bExact = false;
        for (const Place &place : places)
            bExact = bExact || place.bExact;
        if (bExact)
            continue;
        if (places.empty()) {
            warnings.push_back(L"the " + key + L" '" + comment.second +
                               L"' is in no tag or chunk of this file");
            continue;
        }
        // Reached only when ID3v1 is the sole place, since the other parts are entered as exact.
        // The conversion runs again because PlacesOf keeps the verdict but not the held text.
        std::wstring held;
        Id3v1Exact(options, comment.first, comment.second, &held);
        warnings.push_back(L"the " + key + L" '" + comment.second +
                           L"' is kept only in the ID3v1 tag, which holds '" + held +
                           L"' (ANSI text in a field of fixed length)" +
                           (options.Id3v1Only() ? L"; without --id3v1-only the ID3v2.3 tag "
                                                  L"keeps it whole"
                                                : L""));
    }
    return warnings;
}
