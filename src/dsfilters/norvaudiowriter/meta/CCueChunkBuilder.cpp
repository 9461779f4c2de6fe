// Builds the "cue " chunk and its LIST/adtl chunk of labels from a list of
// markers, for WAV and RF64 output behind the data.
#include "dsfilters/norvaudiowriter/meta/CCueChunkBuilder.h"

#include <algorithm>
#include <new>

namespace {

// Copies exactly four characters and leaves the terminator out, so the id must be at least four
// long; "cue " needs its trailing space for that reason.
void AppendId(std::vector<BYTE> &out, const char *pszId) {
    out.insert(out.end(), pszId, pszId + 4);
}

void AppendLE32(std::vector<BYTE> &out, DWORD value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<BYTE>(value >> shift));
}

// Overwrites four bytes that are already in the vector, without a bounds check: Build first
// appends a zero size, then fills it in here once the length is known.
void PutLE32(std::vector<BYTE> &out, size_t at, DWORD value) {
    for (int i = 0; i < 4; i++)
        out[at + i] = static_cast<BYTE>(value >> (8 * i));
}

// UTF-8 of UTF-16 text; an unpaired surrogate is U+FFFD. Stops at a zero,
// which would end the label for every reader anyway.
void AppendUtf8(std::vector<BYTE> &out, const std::wstring &text) {
    for (size_t i = 0; i < text.size(); i++) {
        unsigned long c = static_cast<unsigned short>(text[i]);
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() &&
            static_cast<unsigned short>(text[i + 1]) >= 0xDC00 &&
            static_cast<unsigned short>(text[i + 1]) < 0xE000) {
            // Each half carries ten bits above the 0x10000 base: D83D DE00 gives 0x10000 + 0xF400
            // + 0x200 = U+1F600. The extra step of i below keeps the low half from being read
            // again as an unpaired one.
            c = 0x10000 + ((c - 0xD800) << 10) +
                (static_cast<unsigned short>(text[i + 1]) - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<BYTE>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<BYTE>(0xC0 | (c >> 6)));
            out.push_back(static_cast<BYTE>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes, which is also the path of the replacement character: U+FFFD becomes EF
            // BF BD.
            out.push_back(static_cast<BYTE>(0xE0 | (c >> 12)));
            out.push_back(static_cast<BYTE>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<BYTE>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<BYTE>(0xF0 | (c >> 18)));
            out.push_back(static_cast<BYTE>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<BYTE>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<BYTE>(0x80 | (c & 0x3F)));
        }
    }
}

} // namespace

HRESULT CCueChunkBuilder::Build(const std::vector<Marker> &markers, std::vector<BYTE> *pCue,
                                std::vector<BYTE> *pLabels, size_t *pcLeftOut) {
    if (pcLeftOut != nullptr)
        *pcLeftOut = 0;
    if (pCue == nullptr || pLabels == nullptr)
        return E_POINTER;
    try {
        // Pointers into the caller's vector, so sorting moves no label text; they hold only as
        // long as markers is left unchanged.
        std::vector<const Marker *> order;
        order.reserve(markers.size());
        size_t cLeftOut = 0;
        for (const Marker &marker : markers) {
            if (marker.ullFrame > 0xFFFFFFFFull)
                cLeftOut++;
            else
                order.push_back(&marker);
        }
        std::stable_sort(order.begin(), order.end(), [](const Marker *a, const Marker *b) {
            return a->ullFrame < b->ullFrame;
        });

        std::vector<BYTE> cue;
        std::vector<BYTE> labels;
        if (!order.empty()) {
            // The size field holds 4 + 24 * n, so n may be at most 178956970, which gives
            // 4294967284 and still fits 32 bits.
            if (static_cast<ULONGLONG>(order.size()) > (0xFFFFFFFFull - 4) / 24)
                return E_INVALIDARG;
            cue.reserve(12 + 24 * order.size());
            AppendId(cue, "cue ");
            // The size leaves out the id and the size field itself: two markers give 52 in a chunk
            // of 60 bytes. It is even for any count, so no pad is needed.
            AppendLE32(cue, static_cast<DWORD>(4 + 24 * order.size()));
            AppendLE32(cue, static_cast<DWORD>(order.size()));
            DWORD id = 1;
            for (const Marker *pMarker : order) {
                const DWORD frame = static_cast<DWORD>(pMarker->ullFrame);
                AppendLE32(cue, id++);
                AppendLE32(cue, frame); // dwPosition
                AppendId(cue, "data");  // fccChunk
                AppendLE32(cue, 0);     // dwChunkStart
                AppendLE32(cue, 0);     // dwBlockStart
                AppendLE32(cue, frame); // dwSampleOffset
            }

            AppendId(labels, "LIST");
            AppendLE32(labels, 0);
            AppendId(labels, "adtl");
            id = 1;
            for (const Marker *pMarker : order) {
                // The id is taken before the test for a label, so it matches the cue point written
                // above. With three markers and the second unlabelled, the labels carry ids 1 and
                // 3.
                const DWORD thisId = id++;
                if (pMarker->label.empty() || pMarker->label[0] == 0)
                    continue;
                const size_t at = labels.size();
                AppendId(labels, "labl");
                AppendLE32(labels, 0);
                AppendLE32(labels, thisId);
                AppendUtf8(labels, pMarker->label);
                labels.push_back(0);
                // A label past 32 bits makes the list pass them too: refused below.
                const size_t cbLabel = labels.size() - at - 8;
                // Counts the marker id, the text and its zero: "Hi" gives 4 + 2 + 1 = 7, and the
                // pad byte then makes the sub-chunk 16 bytes.
                PutLE32(labels, at + 4, static_cast<DWORD>(cbLabel));
                if (cbLabel & 1)
                    labels.push_back(0);
            }
            // 12 bytes are just "LIST", the size and "adtl", so no marker had a label and the list
            // is dropped.
            if (labels.size() == 12) {
                labels.clear();
            } else {
                if (static_cast<ULONGLONG>(labels.size()) - 8 > 0xFFFFFFFFull)
                    return E_INVALIDARG;
                PutLE32(labels, 4, static_cast<DWORD>(labels.size() - 8));
            }
        }
        // The outputs change only here, after everything has been built, so a failure leaves the
        // caller's vectors as they were. Without usable markers both come back empty, whatever
        // they held before.
        pCue->swap(cue);
        pLabels->swap(labels);
        if (pcLeftOut != nullptr)
            *pcLeftOut = cLeftOut;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
