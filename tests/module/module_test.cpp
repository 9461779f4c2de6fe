// The module's COM server entry points: class objects, unloading and
// self-registration, reached through the exports of the loaded .ax.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CAxModule.h"
#include "CFakeOuterUnknown.h"
#include "CRegistrationProbe.h"
#include "NorvAudioWriter.h"

#include <strmif.h>
#include <uuids.h>

#include <string>

namespace {

// Calls the module's COM entry points in this process and checks three things: which classes and
// interfaces the class object grants, when the module says it may be unloaded, and what
// registration writes and removes. The unload answer depends on counts shared by the whole module,
// so each test has to release all it created or a later CanUnloadNow is affected. The registration
// test changes the real registry and also starts module_client.exe, because only another process
// shows that the entries alone are enough to create the filter.
const ::testing::Environment *const g_com = CComEnvironment::Register();

const CAxModule &Module() {
    return CAxModule::Instance();
}

// {083863F1-70DE-11D0-BD40-00A0C911CE86}: the DirectShow filter category.
const wchar_t kFilterCategory[] = L"{083863F1-70DE-11D0-BD40-00A0C911CE86}";
// Registry keys and moniker checks use this text, not the header constant, so the two have to name
// the same class.
const wchar_t kClsid[] = L"{E6228C35-5373-4824-BC22-0D9696E53DFE}";

TEST(ClassObject, AnswersOnlyItsClassAndFactoryInterfaces) {
    ASSERT_TRUE(Module().Loaded());
    struct Row {
        const char *name;
        const CLSID *clsid;
        const IID *iid;
        HRESULT expect;
    } rows[] = {
        {"factory", &CLSID_KaAudioWriter, &IID_IClassFactory, S_OK},
        {"unknown", &CLSID_KaAudioWriter, &IID_IUnknown, S_OK},
        {"another class", &CLSID_FilterGraph, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"another interface", &CLSID_KaAudioWriter, &IID_IBaseFilter, E_NOINTERFACE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The pointer starts as a non-null dummy, so the null check below passes only if a refused
        // call really clears the out parameter.
        IUnknown *pUnk = reinterpret_cast<IUnknown *>(&pUnk);
        EXPECT_EQ(r.expect,
                  Module().GetClassObject(*r.clsid, *r.iid, reinterpret_cast<void **>(&pUnk)));
        if (r.expect == S_OK) {
            ASSERT_NE(nullptr, pUnk);
            // Zero means the caller held the only reference to the class object.
            EXPECT_EQ(0u, pUnk->Release());
        } else {
            EXPECT_EQ(nullptr, pUnk);
        }
    }
}

// An aggregating caller has to ask for IUnknown, since that is the one interface through which it
// can own the inner object. Any other request must fail and clear the pointer.
TEST(ClassObject, AggregationNeedsIUnknown) {
    IClassFactory *pFactory = nullptr;
    ASSERT_EQ(S_OK, Module().GetClassObject(CLSID_KaAudioWriter, IID_IClassFactory,
                                            reinterpret_cast<void **>(&pFactory)));
    CFakeOuterUnknown outer;
    void *pv = &pv;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, pFactory->CreateInstance(&outer, IID_IBaseFilter, &pv));
    EXPECT_EQ(nullptr, pv);
    EXPECT_EQ(1, outer.RefCount()) << "a refused aggregate leaves the outer untouched";

    IUnknown *pInner = nullptr;
    ASSERT_EQ(S_OK,
              pFactory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(&pInner)));
    outer.SetInner(pInner);
    IBaseFilter *pFilter = nullptr;
    // The filter interface counts on the outer object, hence 1 to 2 here and back to 1 after its
    // Release.
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&pFilter)));
    EXPECT_EQ(2, outer.RefCount());
    pFilter->Release();
    EXPECT_EQ(1, outer.RefCount());
    // The inner unknown keeps its own count. Zero here destroys the inner object, so the outer
    // must not be queried after this.
    EXPECT_EQ(0u, pInner->Release());
    EXPECT_EQ(0u, pFactory->Release());
}

TEST(ClassObject, CanUnloadOnlyWhenNothingLives) {
    EXPECT_EQ(S_OK, Module().CanUnloadNow());

    IClassFactory *pFactory = nullptr;
    ASSERT_EQ(S_OK, Module().GetClassObject(CLSID_KaAudioWriter, IID_IClassFactory,
                                            reinterpret_cast<void **>(&pFactory)));
    IUnknown *pObject = nullptr;
    ASSERT_EQ(S_OK,
              pFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&pObject)));
    // The lock has to outlast the factory that took it, which is released on the next line.
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    EXPECT_EQ(0u, pFactory->Release());

    EXPECT_EQ(S_FALSE, Module().CanUnloadNow()) << "an object and a lock live";
    EXPECT_EQ(0u, pObject->Release());
    EXPECT_EQ(S_FALSE, Module().CanUnloadNow()) << "the lock lives";

    // A new factory undoes the lock taken through the first one, which works because the lock
    // count belongs to the module and not to a factory object.
    ASSERT_EQ(S_OK, Module().GetClassObject(CLSID_KaAudioWriter, IID_IClassFactory,
                                            reinterpret_cast<void **>(&pFactory)));
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    EXPECT_EQ(0u, pFactory->Release());
    EXPECT_EQ(S_OK, Module().CanUnloadNow());
}

// ---- Registration ----------------------------------------------------------

std::wstring RegString(HKEY root, const std::wstring &key, const wchar_t *pValue) {
    // One character is held back from the size, so the zeroed buffer stays terminated. A value
    // that is absent, too long or not a string reads as "<missing>".
    WCHAR buffer[1024] = {};
    DWORD cb = sizeof(buffer) - sizeof(WCHAR);
    if (RegGetValueW(root, key.c_str(), pValue, RRF_RT_REG_SZ, nullptr, buffer, &cb) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return buffer;
}

bool KeyExists(HKEY root, const std::wstring &key) {
    return CRegistrationProbe::KeyExists(root, key);
}

// Whether the mapper lists the writer among filters of at least dwMerit.
bool MapperFinds(DWORD dwMerit) {
    IFilterMapper2 *pMapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFilterMapper2, reinterpret_cast<void **>(&pMapper))))
        return false;
    IEnumMoniker *pEnum = nullptr;
    bool found = false;
    // No media types, categories or pins are asked for, so merit is the only filter. The call can
    // succeed without an enumerator, hence the test of pEnum.
    if (SUCCEEDED(pMapper->EnumMatchingFilters(&pEnum, 0, FALSE, dwMerit, FALSE, 0, nullptr,
                                               nullptr, nullptr, FALSE, FALSE, 0, nullptr, nullptr,
                                               nullptr)) &&
        pEnum) {
        found = CRegistrationProbe::MonikersNameClass(pEnum, kClsid);
        pEnum->Release();
    }
    pMapper->Release();
    return found;
}

// Returns the client's exit code, 0 when it created and released the filter. Two results come from
// here instead: 99 when the client has not ended within 60 seconds, and 100 plus the system error
// when it could not be started, for example 102 for a file not found (error 2).
DWORD RunClient() {
    std::wstring exe = CAxModule::ExeDirectory() + L"module_client.exe";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // The command line is a writable string because CreateProcessW may modify it, and it is quoted
    // because the directory may contain spaces.
    std::wstring cmd = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return 100 + GetLastError();
    DWORD code = 99;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

TEST(Registration, RegistersServerAndFilterThenRemovesBoth) {
    const std::wstring classKey = std::wstring(L"CLSID\\") + kClsid;
    // The category's Instance key is where the filter mapper's registration puts the filter, apart
    // from the class key that COM reads.
    const std::wstring instanceKey =
        std::wstring(L"CLSID\\") + kFilterCategory + L"\\Instance\\" + kClsid;

    ASSERT_EQ(S_OK, Module().RegisterServer());
    EXPECT_EQ(L"KA Audio Writer", RegString(HKEY_CLASSES_ROOT, classKey, nullptr));
    std::wstring server = RegString(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", nullptr);
    EXPECT_EQ(0, lstrcmpiW(Module().Path().c_str(), server.c_str()))
        << "InprocServer32 names the loaded module";
    EXPECT_EQ(L"Both",
              RegString(HKEY_CLASSES_ROOT, classKey + L"\\InprocServer32", L"ThreadingModel"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, instanceKey)) << "filter category entry";
    EXPECT_EQ(L"KA Audio Writer", RegString(HKEY_CLASSES_ROOT, instanceKey, L"FriendlyName"));

    // Listed at MERIT_DO_NOT_USE and not above it: the merit is exactly that.
    EXPECT_TRUE(MapperFinds(MERIT_DO_NOT_USE));
    EXPECT_FALSE(MapperFinds(MERIT_DO_NOT_USE + 1));

    EXPECT_EQ(0u, RunClient()) << "a separate process creates the filter";

    // Registering twice is harmless.
    EXPECT_EQ(S_OK, Module().RegisterServer());

    // One call undoes both registrations, since registering overwrites entries and counts nothing.
    EXPECT_EQ(S_OK, Module().UnregisterServer());
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, classKey));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, instanceKey));
    EXPECT_FALSE(MapperFinds(MERIT_DO_NOT_USE));
    EXPECT_NE(0u, RunClient()) << "no longer creatable by class id";
}

} // namespace
