// CWriterSetup: comments and metadata options for the writer.
#include "CWriterSetup.h"

#include "CConsoleText.h"
#include "CErrorText.h"
#include "NorvAudioWriter.h"

// Hands the command line's choices to a writer filter through the interfaces QueryInterface finds
// on it. StoreComments, ChooseLevel and ChooseMetadata share no state: each obtains its own
// interface and releases it before returning. StoreComments falls back from wide to narrow
// comments, which Narrow converts; ChooseMetadata falls back to fewer flags or none; ChooseLevel
// has no fallback and fails without the settings interface. When nothing was asked for, each
// returns true before touching the writer.
std::string CWriterSetup::Narrow(const std::wstring &text) {
    // The writer converts narrow comments back to wide text in the ANSI code
    // page where it needs wide text, so the same page is used here.
    if (text.empty())
        return std::string();
    // This call only measures. With the length passed explicitly, cb counts no terminating null; a
    // length of 0 would make the call fail, hence the early return for empty text.
    int cb = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
    std::string bytes(cb > 0 ? cb : 0, '\0');
    if (cb > 0)
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &bytes[0], cb,
                            nullptr, nullptr);
    return bytes;
}

bool CWriterSetup::StoreComments(IBaseFilter *pWriter, const CRecorderOptions &options,
                                 std::wstring *pWhy) {
    // The bext chunk's originator fields are comments of the writer's own
    // keys; the summary lists them apart from the tags' comments.
    std::vector<std::pair<std::string, std::wstring>> comments = options.Comments();
    if (options.Broadcast().Bext()) {
        comments.emplace_back("originator", options.Broadcast().Originator());
        comments.emplace_back("originator_reference", options.Broadcast().OriginatorReference());
    }
    if (comments.empty())
        return true;
    IKaAudioWriterMetadata *pMeta = nullptr;
    IDSFCommonAudioComments *pComments = nullptr;
    HRESULT hr =
        pWriter->QueryInterface(IID_IKaAudioWriterMetadata, reinterpret_cast<void **>(&pMeta));
    // pMeta stays null on this path, and that is what selects the narrow call in the loop below.
    if (FAILED(hr)) {
        hr = pWriter->QueryInterface(IID_IDSFCommonAudioComments,
                                     reinterpret_cast<void **>(&pComments));
        if (FAILED(hr)) {
            *pWhy = L"the writer filter lacks the comments interface: " + CErrorText::Describe(hr);
            return false;
        }
    }
    bool bStored = true;
    // The ten characters compared cover both originator keys; an empty value under another key,
    // such as title, is still sent.
    for (const auto &comment : comments) {
        // Without a value an originator field stays empty: nothing to store.
        if (comment.second.empty() && comment.first.compare(0, 10, "originator") == 0)
            continue;
        // Widens char by char, which gives the right text for ASCII keys only.
        const std::wstring key(comment.first.begin(), comment.first.end());
        hr = pMeta != nullptr
                 ? pMeta->SetCommentW(key.c_str(), comment.second.c_str())
                 : pComments->SetComment(comment.first.c_str(), Narrow(comment.second).c_str());
        if (FAILED(hr)) {
            *pWhy = L"cannot store the comment '" + key + L"': " + CErrorText::Describe(hr);
            // Leaves the loop, not the function, so that the interface is still released below.
            // Comments stored before the refused one are not taken back.
            bStored = false;
            break;
        }
    }
    if (pMeta != nullptr)
        pMeta->Release();
    if (pComments != nullptr)
        pComments->Release();
    return bStored;
}

bool CWriterSetup::ChooseLevel(IBaseFilter *pWriter, const CRecorderOptions &options,
                               std::wstring *pWhy) {
    // Negative means no level was given; 0 is a level like the others and goes on.
    if (options.FlacLevel() < 0)
        return true;
    IDSFCommonAudioSettings *pSettings = nullptr;
    HRESULT hr =
        pWriter->QueryInterface(IID_IDSFCommonAudioSettings, reinterpret_cast<void **>(&pSettings));
    if (FAILED(hr)) {
        *pWhy = L"the writer filter lacks the settings interface, so --flac-level cannot reach "
                L"it: " +
                CErrorText::Describe(hr);
        return false;
    }
    // Read first because SetAllSettings below passes these values back along with the level.
    DWORD rate = 0, channels = 0, bits = 0;
    LONG bitRate = 0;
    pSettings->GetAllSettings(&rate, &channels, &bits, nullptr, nullptr, &bitRate, nullptr, nullptr,
                              nullptr, nullptr);
    if (pSettings->ValidateSettings() != S_OK) {
        rate = 44100;
        channels = 2;
        bits = 16;
    }
    // The cast cannot wrap, since negative levels returned above; level 5 goes out as the base
    // plus 5.
    const DWORD level = KAWRITER_FLAC_LEVEL_BASE + static_cast<DWORD>(options.FlacLevel());
    hr = pSettings->SetAllSettings(&rate, &channels, &bits, &level, nullptr, &bitRate, nullptr,
                                   nullptr, nullptr, nullptr);
    // Released before the result is looked at, so both exits are covered.
    pSettings->Release();
    if (FAILED(hr)) {
        *pWhy = CConsoleText::Format(L"the writer refused FLAC level %d: ", options.FlacLevel()) +
                CErrorText::Describe(hr);
        return false;
    }
    return true;
}

bool CWriterSetup::ChooseMetadata(IBaseFilter *pWriter, const CRecorderOptions &options,
                                  DWORD *pFlags, std::wstring *pWhy) {
    DWORD flags = 0;
    // An MP3 with --id3v1-only matches neither branch and keeps 0 unless bext is asked for. A WAV
    // with comments and bext ends up with three flags: INFO, id3 chunk and bext.
    if (options.OutputFormat() == CRecorderOptions::FormatMp3 && !options.Id3v1Only())
        flags = KAWRITER_META_ID3V2 | KAWRITER_META_XING;
    else if ((options.OutputFormat() == CRecorderOptions::FormatWav ||
              options.OutputFormat() == CRecorderOptions::FormatRf64) &&
             !options.Comments().empty())
        flags = KAWRITER_META_RIFF_INFO | KAWRITER_META_ID3_CHUNK;
    if (options.Broadcast().Bext())
        flags |= KAWRITER_META_BEXT;
    *pFlags = flags;
    if (flags == 0)
        return true;
    IKaAudioWriterMetadata *pMeta = nullptr;
    HRESULT hr =
        pWriter->QueryInterface(IID_IKaAudioWriterMetadata, reinterpret_cast<void **>(&pMeta));
    if (FAILED(hr)) {
        // An older writer: its files are as they always were.
        *pFlags = 0;
        CConsoleText::Err(L"norvrecord: note: this writer has no metadata options; the file gets "
                          L"only what the writer writes by default\n");
        return true;
    }
    hr = pMeta->SetMetadataFlags(flags);
    // Only the id3 bit is dropped, and only on E_INVALIDARG. A writer that also refuses one of the
    // remaining flags fails the second call, and the method answers false.
    if (hr == E_INVALIDARG && (flags & KAWRITER_META_ID3_CHUNK)) {
        // A writer from before the id3 chunk: INFO alone, and the summary
        // then shows from the writer's report what went where.
        flags &= ~KAWRITER_META_ID3_CHUNK;
        *pFlags = flags;
        hr = pMeta->SetMetadataFlags(flags);
    }
    pMeta->Release();
    if (FAILED(hr)) {
        *pWhy = L"the writer refused the metadata options: " + CErrorText::Describe(hr);
        return false;
    }
    return true;
}
