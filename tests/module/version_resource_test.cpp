// The version resources of the module and of the recorder: the fixed part
// and the strings agree with the product version, and each names its file
// and kind.
#include <gtest/gtest.h>

#include "CAxModule.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Reads the version resource of the module and of norvrecord.exe from disk and compares its binary
// part and its strings with NORV_EXPECTED_VERSION. Read fills this struct and sets ok last, so a
// file without a readable resource comes back with ok false and the test stops there. The values
// are copied out because the block they are read from lives only as long as Read.
struct VersionInfo {
    bool ok = false;
    VS_FIXEDFILEINFO fixed = {};
    std::wstring description, fileVersion, originalName, productName, productVersion;
};

// 040904B0 selects the US English, Unicode string table, so strings stored under another language
// are not found and give "<missing>".
std::wstring String(const std::vector<BYTE> &block, const wchar_t *pszName) {
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + pszName;
    void *p = nullptr;
    UINT cch = 0;
    if (!VerQueryValueW(block.data(), key.c_str(), &p, &cch) || !p)
        return L"<missing>";
    return static_cast<const wchar_t *>(p);
}

VersionInfo Read(const std::wstring &path) {
    VersionInfo info;
    DWORD handle = 0;
    const DWORD cb = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (cb == 0)
        return info;
    std::vector<BYTE> block(cb);
    if (!GetFileVersionInfoW(path.c_str(), 0, cb, block.data()))
        return info;
    void *p = nullptr;
    UINT cbFixed = 0;
    // The root query "\\" yields the fixed part; a shorter block is refused before it is copied as
    // a whole structure.
    if (!VerQueryValueW(block.data(), L"\\", &p, &cbFixed) || cbFixed < sizeof(VS_FIXEDFILEINFO))
        return info;
    info.fixed = *static_cast<const VS_FIXEDFILEINFO *>(p);
    info.description = String(block, L"FileDescription");
    info.fileVersion = String(block, L"FileVersion");
    info.originalName = String(block, L"OriginalFilename");
    info.productName = String(block, L"ProductName");
    info.productVersion = String(block, L"ProductVersion");
    info.ok = true;
    return info;
}

// Keeps one byte per character, which is exact for ASCII text such as versions and file names.
std::string Narrow(const std::wstring &w) {
    return std::string(w.begin(), w.end());
}

TEST(VersionResource, ModuleAndRecorderCarryTheProductVersion) {
    const std::wstring version = NORV_EXPECTED_VERSION;
    const struct {
        std::wstring path;
        const wchar_t *name;
        DWORD type;
    } files[] = {
        {CAxModule::Instance().Path(), L"NorvAudioWriter.ax", VFT_DLL},
        {CAxModule::ExeDirectory() + L"norvrecord.exe", L"norvrecord.exe", VFT_APP},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(Narrow(f.name));
        const VersionInfo info = Read(f.path);
        ASSERT_TRUE(info.ok) << "no version resource in " << Narrow(f.path);
        EXPECT_EQ(static_cast<DWORD>(VS_FFI_SIGNATURE), info.fixed.dwSignature);
        EXPECT_EQ(f.type, info.fixed.dwFileType);
        // Each half of the 32-bit fields is one number: 0x00010002 and 0x00030000 would give
        // "1.2.3". The fourth number, the low half of the last field, is left out, so the expected
        // version has three parts.
        const std::wstring fixedText = std::to_wstring(HIWORD(info.fixed.dwFileVersionMS)) + L"." +
                                       std::to_wstring(LOWORD(info.fixed.dwFileVersionMS)) + L"." +
                                       std::to_wstring(HIWORD(info.fixed.dwFileVersionLS));
        EXPECT_EQ(Narrow(version), Narrow(fixedText)) << "fixed file version";
        EXPECT_EQ(info.fixed.dwFileVersionMS, info.fixed.dwProductVersionMS);
        EXPECT_EQ(Narrow(version), Narrow(info.fileVersion));
        EXPECT_EQ(Narrow(version), Narrow(info.productVersion));
        EXPECT_EQ(Narrow(f.name), Narrow(info.originalName));
        EXPECT_EQ("KA Audio Writer", Narrow(info.productName));
        // The wording of the description is free; it only has to exist.
        EXPECT_NE("<missing>", Narrow(info.description));
    }
}

} // namespace
