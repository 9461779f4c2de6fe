// CWavParse: the chunk walk.
#include "CWavParse.h"

#include <cstring>

CWavParse::CWavParse(const std::vector<BYTE> &file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        m_Error = "no RIFF/WAVE header";
        return;
    }
    m_RiffSize = Le32(file, 4);
    bool bFormat = false;
    size_t at = 12;
    for (;;) {
        if (file.size() < at + 8) {
            m_Error = "no 'data' chunk";
            return;
        }
        const DWORD cb = Le32(file, at + 4);
        if (std::memcmp(file.data() + at, "data", 4) == 0) {
            if (!bFormat) {
                m_Error = "'data' before 'fmt '";
                return;
            }
            m_DataOffset = at + 8;
            m_DataSize = cb;
            return;
        }
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
            if (file.size() < at + 8 + cb) {
                m_Error = "'fmt ' chunk runs past the end";
                return;
            }
            m_FormatSize = cb;
            m_Format.assign(file.begin() + at + 8, file.begin() + at + 8 + cb);
            bFormat = true;
        }
        at += 8 + static_cast<size_t>(cb) + (cb & 1);
    }
}

DWORD CWavParse::Le32(const std::vector<BYTE> &bytes, size_t at) {
    DWORD v = 0;
    if (bytes.size() >= at + 4)
        std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
