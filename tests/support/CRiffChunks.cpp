// CRiffChunks: a RIFF/WAVE chunk walk.
#include "CRiffChunks.h"

#include "CTempFile.h"

#include <cstring>

namespace {
// Walks a RIFF/WAVE image in memory and collects the chunk ids and the fmt and data bodies.
// Loading reads the whole file and passes it to the parser, which first clears earlier results. A
// parse can succeed and still be incomplete, when the sizes in the header disagree with the bytes
// present.
DWORD Le32(const std::vector<BYTE> &b, size_t at) {
    DWORD v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
} // namespace

bool CRiffChunks::Parse(const std::vector<BYTE> &file) {
    m_Data.clear();
    m_Format.clear();
    m_Ids.clear();
    m_bComplete = false;
    m_Why.clear();
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        m_Why = "no RIFF/WAVE header";
        return false;
    }
    bool bDataWhole = false;
    bool bSeenData = false;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::string id(reinterpret_cast<const char *>(file.data() + at), 4);
        const size_t size = Le32(file, at + 4);
        const size_t body = at + 8;
        // A size that runs past the end is cut: size 1000 with 600 bytes left gives avail 600.
        const size_t avail = file.size() - body < size ? file.size() - body : size;
        m_Ids.push_back(id);
        if (id == "fmt ")
            m_Format.assign(file.begin() + body, file.begin() + body + avail);
        if (id == "data" && !bSeenData) {
            bSeenData = true;
            m_Data.assign(file.begin() + body, file.begin() + body + avail);
            bDataWhole = avail == size;
        }
        // Odd bodies are followed by a pad byte: body 20 with size 5 puts the next header at 26.
        at = body + size + (size & 1);
    }
    if (m_Format.empty() || !bSeenData) {
        m_Why = "no fmt or no data chunk";
        return false;
    }
    m_bComplete = bDataWhole && Le32(file, 4) == file.size() - 8;
    if (!m_bComplete)
        m_Why = "the sizes in the header do not describe the file";
    return true;
}

bool CRiffChunks::Load(const std::wstring &path) {
    std::vector<BYTE> bytes;
    if (!CTempFile::Read(path, &bytes)) {
        m_Why = "cannot read the file";
        return false;
    }
    return Parse(bytes);
}
