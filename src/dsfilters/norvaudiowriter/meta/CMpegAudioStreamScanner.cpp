// CMpegAudioStreamScanner: follows an MPEG audio stream frame by frame.
#include "dsfilters/norvaudiowriter/meta/CMpegAudioStreamScanner.h"

#include <algorithm>
#include <new>

CMpegAudioStreamScanner::CMpegAudioStreamScanner() {
    Reset();
}

void CMpegAudioStreamScanner::Reset() {
    m_bStarted = false;
    m_bLost = false;
    m_First = CMpegAudioFrameHeader();
    m_cbHeader = 0;
    m_cbRemaining = 0;
    m_cbFed = 0;
    m_Frames = 0;
    m_FramesSeen = 0;
    m_bVariable = false;
    m_Offsets.clear();
    m_Stride = 1;
}

void CMpegAudioStreamScanner::Remember(ULONGLONG offset) {
    if (m_FramesSeen % m_Stride != 0)
        return;
    if (m_Offsets.size() == kMaxOffsets) {
        // Keep every other offset and take every other frame from now on.
        for (size_t i = 0; i < kMaxOffsets / 2; i++)
            m_Offsets[i] = m_Offsets[2 * i];
        m_Offsets.resize(kMaxOffsets / 2);
        m_Stride *= 2;
        if (m_FramesSeen % m_Stride != 0)
            return;
    }
    try {
        m_Offsets.push_back(offset);
    } catch (const std::bad_alloc &) {
        // The table only steers seeking; a missing tail entry is tolerated.
    }
}

void CMpegAudioStreamScanner::Feed(const BYTE *p, size_t cb) {
    while (cb > 0 && !m_bLost) {
        if (m_cbRemaining > 0) {
            const size_t take =
                static_cast<size_t>(std::min<ULONGLONG>(m_cbRemaining, static_cast<ULONGLONG>(cb)));
            m_cbRemaining -= take;
            m_cbFed += take;
            p += take;
            cb -= take;
            if (m_cbRemaining == 0)
                m_Frames++;
            continue;
        }
        m_Header[m_cbHeader++] = *p++;
        cb--;
        m_cbFed++;
        if (m_cbHeader < 4)
            continue;
        m_cbHeader = 0;
        CMpegAudioFrameHeader header;
        if (!header.Parse(m_Header) || (m_bStarted && !header.SameStream(m_First))) {
            m_bLost = true;
            break;
        }
        if (!m_bStarted) {
            m_First = header;
            m_bStarted = true;
        } else if (header.BitrateIndex() != m_First.BitrateIndex()) {
            m_bVariable = true;
        }
        Remember(m_cbFed - 4);
        m_FramesSeen++;
        m_cbRemaining = header.FrameLength() - 4;
    }
    m_cbFed += cb; // what follows a lost stream is counted, not read
}

void CMpegAudioStreamScanner::BuildToc(ULONGLONG cbLead, BYTE *pToc) const {
    const ULONGLONG total = cbLead + m_cbFed;
    for (int i = 0; i < 100; i++) {
        ULONGLONG offset = 0;
        if (!m_Offsets.empty() && m_Frames > 0) {
            const ULONGLONG frame = static_cast<ULONGLONG>(i) * m_Frames / 100;
            const size_t index =
                std::min<size_t>(static_cast<size_t>(frame / m_Stride), m_Offsets.size() - 1);
            offset = cbLead + m_Offsets[index];
        }
        const ULONGLONG share = total == 0 ? 0 : offset * 256 / total;
        pToc[i] = static_cast<BYTE>(std::min<ULONGLONG>(share, 255));
    }
}
