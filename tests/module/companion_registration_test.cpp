// What the module registers besides the filter: the property page class and
// the type library it carries, both removed again by DllUnregisterServer.
#include <gtest/gtest.h>

#include "CAxModule.h"
#include "CComEnvironment.h"

#include <oleauto.h>

#include <string>

namespace {

// Registers the loaded module in the real registry, reads the property page and type library
// entries back through HKEY_CLASSES_ROOT, then unregisters and checks that they are gone. The
// steps build on each other: the type library can be loaded by its identifier only between the two
// calls.
const ::testing::Environment *const g_com = CComEnvironment::Register();

const wchar_t kPageClsid[] = L"{182B002F-10D7-407B-8C37-390815C58FA9}";
const wchar_t kLibId[] = L"{3C13284D-DD7B-47D7-9D1A-D6422ECE8514}";

// A null pName reads the key's default value. The size passed leaves the last character of the
// zeroed buffer alone, so the text is always terminated. Any failure becomes "<missing>", which a
// comparison then shows in its message.
std::wstring Value(const std::wstring &key, const wchar_t *pName = nullptr) {
    WCHAR buffer[1024] = {};
    DWORD cb = sizeof(buffer) - sizeof(WCHAR);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), pName, RRF_RT_REG_SZ, nullptr, buffer, &cb) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

bool Exists(const std::wstring &key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

std::string Narrow(const std::wstring &w) {
    return std::string(w.begin(), w.end());
}

TEST(CompanionRegistration, PageClassAndTypeLibraryComeAndGoWithTheFilter) {
    const CAxModule &module = CAxModule::Instance();
    const std::wstring page = std::wstring(L"CLSID\\") + kPageClsid;
    const std::wstring lib = std::wstring(L"TypeLib\\") + kLibId;
    const std::wstring libVersion = lib + L"\\1.0";
    // The platform subkey follows the bitness of this process, which the module loaded into it
    // shares.
    const wchar_t *pPlatform = sizeof(void *) == 8 ? L"\\0\\win64" : L"\\0\\win32";

    ASSERT_EQ(S_OK, module.RegisterServer());
    EXPECT_EQ(L"KA Audio Writer Property Page", Value(page));
    // Windows paths ignore case, so the registered path may differ from the module's in case
    // alone.
    EXPECT_EQ(0, lstrcmpiW(module.Path().c_str(), Value(page + L"\\InprocServer32").c_str()))
        << Narrow(Value(page + L"\\InprocServer32"));
    EXPECT_EQ(L"Both", Value(page + L"\\InprocServer32", L"ThreadingModel"));
    EXPECT_EQ(L"KA Audio Writer 1.0 Type Library", Value(libVersion));
    EXPECT_EQ(0, lstrcmpiW(module.Path().c_str(), Value(libVersion + pPlatform).c_str()))
        << "the library is the module's own resource: " << Narrow(Value(libVersion + pPlatform));

    // The registered library loads by its identifier, as .NET and scripting hosts load it.
    ITypeLib *pLib = nullptr;
    GUID libId = {};
    ASSERT_EQ(S_OK, CLSIDFromString(kLibId, &libId));
    ASSERT_EQ(S_OK, LoadRegTypeLib(libId, 1, 0, 0, &pLib));
    EXPECT_EQ(0u, pLib->Release());

    ASSERT_EQ(S_OK, module.UnregisterServer());
    EXPECT_FALSE(Exists(page));
    EXPECT_FALSE(Exists(libVersion + pPlatform));
    // pLib still holds the released pointer here; it serves only as the out parameter and must not
    // be used afterwards.
    EXPECT_NE(S_OK, LoadRegTypeLib(libId, 1, 0, 0, &pLib));

    // Removing what is not there succeeds: an uninstall may run twice.
    EXPECT_EQ(S_OK, module.UnregisterServer());
}

} // namespace
