// Module support: the template table of this test program, the class factory
// built from it, DSBaseGetClassObject, DSBaseCanUnloadNow and self-registration.
#include "CFakeOuter.h"
#include "CRegistrationProbe.h"
#include "TestUtil.h"
#include "dsbase/CClassFactory.h"

#include <gtest/gtest.h>

#include <uuids.h>

#include <new>
#include <string>

namespace {

const CLSID CLSID_FactoryProduct = {
    0x7b1d9e40, 0x2c55, 0x4e8a, {0xb3, 0x17, 0x5f, 0x02, 0xa9, 0x6c, 0xd1, 0x38}};
const CLSID CLSID_ThrowsBadAlloc = {
    0x7b1d9e41, 0x2c55, 0x4e8a, {0xb3, 0x17, 0x5f, 0x02, 0xa9, 0x6c, 0xd1, 0x38}};
const CLSID CLSID_ThrowsOther = {
    0x7b1d9e42, 0x2c55, 0x4e8a, {0xb3, 0x17, 0x5f, 0x02, 0xa9, 0x6c, 0xd1, 0x38}};
const CLSID CLSID_ReturnsNull = {
    0x7b1d9e43, 0x2c55, 0x4e8a, {0xb3, 0x17, 0x5f, 0x02, 0xa9, 0x6c, 0xd1, 0x38}};
const CLSID CLSID_ReportsFailure = {
    0x7b1d9e44, 0x2c55, 0x4e8a, {0xb3, 0x17, 0x5f, 0x02, 0xa9, 0x6c, 0xd1, 0x38}};
// No entry of g_Templates uses this id, so asking for it exercises the failed lookup.
const CLSID CLSID_NotInTable = {
    0x7b1d9e4f, 0x2c55, 0x4e8a, {0xb3, 0x17, 0x5f, 0x02, 0xa9, 0x6c, 0xd1, 0x38}};

// Raised by the destructor of CFactoryProduct and set to 0 by the tests before the step they
// measure. It shows whether an object that was created and then rejected was really destroyed.
int g_cProductsDestroyed = 0;

// What the templates create: an aggregatable object answering IPersist.
class CFactoryProduct : public CUnknown, public IPersist {
public:
    explicit CFactoryProduct(IUnknown *pOuter) : CUnknown(L"Factory product", pOuter) {}
    ~CFactoryProduct() override { ++g_cProductsDestroyed; }

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override {
        if (!ppv)
            return E_POINTER;
        // IPersist is the one interface added here. The rest goes to the base class, which is
        // expected to refuse what it does not know, such as the IID_IPin that a test asks for.
        if (IsEqualIID(riid, IID_IPersist))
            return GetInterface(static_cast<IPersist *>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID *pClsID) override {
        *pClsID = CLSID_FactoryProduct;
        return S_OK;
    }
};

CUnknown *CALLBACK CreateProduct(IUnknown *pOuter, HRESULT *) {
    // The result argument stays untouched, and pOuter is passed on so that the same function
    // serves plain and aggregated creation.
    return new CFactoryProduct(pOuter);
}
CUnknown *CALLBACK CreateThrowsBadAlloc(IUnknown *, HRESULT *) {
    throw std::bad_alloc();
}
CUnknown *CALLBACK CreateThrowsOther(IUnknown *, HRESULT *) {
    // An int does not match a handler for std::bad_alloc or std::exception, so the factory needs a
    // catch-all to turn it into E_UNEXPECTED.
    throw 42;
}
CUnknown *CALLBACK CreateReturnsNull(IUnknown *, HRESULT *) {
    return nullptr;
}
CUnknown *CALLBACK CreateReportsFailure(IUnknown *pOuter, HRESULT *phr) {
    *phr = E_ACCESSDENIED;
    // A live object comes back together with the failure code, so the factory has to look at the
    // code and destroy the object. The test expects exactly one destruction.
    return new CFactoryProduct(pOuter);
}

const AMOVIESETUP_MEDIATYPE g_SetupTypes[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
const AMOVIESETUP_PIN g_SetupPins[] = {{const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE,
                                        &CLSID_NULL, nullptr, 1, g_SetupTypes}};
// MERIT_DO_NOT_USE keeps the filter graph manager from picking this class by itself while the test
// has it registered on the machine.
const AMOVIESETUP_FILTER g_SetupFilter = {&CLSID_FactoryProduct, L"Factory product",
                                          MERIT_DO_NOT_USE, 1, g_SetupPins};

std::wstring ClassKey(REFCLSID clsid) {
    // The text form of a GUID has 38 characters with its braces, plus the terminator, so 40 is
    // enough.
    WCHAR sz[40];
    StringFromGUID2(clsid, sz, 40);
    return std::wstring(L"CLSID\\") + sz;
}

// A null pValue reads the default value of the key. A missing key, a value that is not a string
// and one too long for the buffer all give "<missing>", which differs from what the tests expect
// and makes a failed comparison readable.
std::wstring ReadString(const std::wstring &key, const WCHAR *pValue) {
    WCHAR buf[MAX_PATH] = {};
    // RegGetValueW takes this size in bytes, not in characters.
    DWORD cb = sizeof(buf);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), pValue, RRF_RT_REG_SZ, nullptr, buf, &cb) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return buf;
}

bool KeyExists(const std::wstring &key) {
    return CRegistrationProbe::KeyExists(HKEY_CLASSES_ROOT, key);
}

// Whether the filter category lists the class, by the monikers' "CLSID" property.
bool InFilterCategory(REFCLSID clsid) {
    ICreateDevEnum *pDevEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICreateDevEnum, reinterpret_cast<void **>(&pDevEnum))))
        return false;
    IEnumMoniker *pEnum = nullptr;
    bool bFound = false;
    // The comparison is with S_OK and not SUCCEEDED, because an empty category answers S_FALSE, a
    // success code that comes without an enumerator.
    if (pDevEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &pEnum, 0) == S_OK) {
        WCHAR szWanted[40];
        StringFromGUID2(clsid, szWanted, 40);
        bFound = CRegistrationProbe::MonikersNameClass(pEnum, szWanted);
        pEnum->Release();
    }
    pDevEnum->Release();
    return bFound;
}

// Null stands for any failed lookup. Otherwise the caller owns the reference and has to release it
// before objects are counted again, since a live factory counts too.
IClassFactory *GetFactory(REFCLSID clsid) {
    IClassFactory *pFactory = nullptr;
    if (FAILED(
            DSBaseGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void **>(&pFactory))))
        return nullptr;
    return pFactory;
}

// Thread body: unregisters on a thread that has not initialised COM, then
// checks that COM was left uninitialised (a fresh initialisation answers S_OK).
struct UnregisterResult {
    HRESULT hrUnregister;
    HRESULT hrInitAfter;
};

DWORD WINAPI UnregisterWithoutCom(void *pv) {
    UnregisterResult *pResult = static_cast<UnregisterResult *>(pv);
    pResult->hrUnregister = AMovieDllRegisterServer2(FALSE);
    // S_FALSE here would mean that the unregistration had left COM initialised on this thread.
    // Either success code has to be balanced by a CoUninitialize.
    pResult->hrInitAfter = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(pResult->hrInitAfter))
        CoUninitialize();
    return 0;
}

} // namespace

// The table and its count lie outside the anonymous namespace, so they have external linkage and
// other source files can refer to them. The last column holds the setup data: just the first entry
// has it, so that class alone is expected in the filter category.
CFactoryTemplate g_Templates[] = {
    {L"Factory product", &CLSID_FactoryProduct, CreateProduct, nullptr, &g_SetupFilter},
    {L"Throws bad_alloc", &CLSID_ThrowsBadAlloc, CreateThrowsBadAlloc, nullptr, nullptr},
    {L"Throws other", &CLSID_ThrowsOther, CreateThrowsOther, nullptr, nullptr},
    {L"Returns null", &CLSID_ReturnsNull, CreateReturnsNull, nullptr, nullptr},
    {L"Reports failure", &CLSID_ReportsFailure, CreateReportsFailure, nullptr, nullptr},
};
// Computed from the array, so a new entry is counted without a change here.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

TEST(ModuleSupport, GetClassObjectAnswers) {
    struct Case {
        const char *what;
        const CLSID *pClsid;
        const IID *pIid;
        HRESULT hrExpected;
    } cases[] = {
        {"class factory", &CLSID_FactoryProduct, &IID_IClassFactory, S_OK},
        {"IUnknown", &CLSID_FactoryProduct, &IID_IUnknown, S_OK},
        {"other interface", &CLSID_FactoryProduct, &IID_IPersist, E_NOINTERFACE},
        {"class not in the table", &CLSID_NotInTable, &IID_IClassFactory,
         CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A junk value that is not null, so the check for null below proves that a failing call
        // clears the output.
        void *pv = reinterpret_cast<void *>(1);
        EXPECT_EQ(c.hrExpected, DSBaseGetClassObject(*c.pClsid, *c.pIid, &pv));
        if (c.hrExpected == S_OK) {
            ASSERT_NE(nullptr, pv);
            // A result of 0 shows that the factory was handed out with one reference and that
            // nothing else kept it.
            EXPECT_EQ(0u, static_cast<IUnknown *>(pv)->Release());
        } else {
            EXPECT_EQ(nullptr, pv);
        }
    }
    EXPECT_EQ(E_POINTER, DSBaseGetClassObject(CLSID_FactoryProduct, IID_IClassFactory, nullptr));
}

TEST(ModuleSupport, CreateInstanceTurnsCreationFailuresIntoResults) {
    CFakeOuter outer;
    struct Case {
        const char *what;
        const CLSID *pClsid;
        IUnknown *pOuter;
        const IID *pIid;
        HRESULT hrExpected;
        int cDestroyed; // products created and destroyed by the call
    } cases[] = {
        {"aggregation asking for another interface", &CLSID_FactoryProduct, &outer, &IID_IPersist,
         CLASS_E_NOAGGREGATION, 0},
        {"creation throws bad_alloc", &CLSID_ThrowsBadAlloc, nullptr, &IID_IUnknown, E_OUTOFMEMORY,
         0},
        {"creation throws something else", &CLSID_ThrowsOther, nullptr, &IID_IUnknown, E_UNEXPECTED,
         0},
        {"creation answers NULL", &CLSID_ReturnsNull, nullptr, &IID_IUnknown, E_OUTOFMEMORY, 0},
        {"creation reports a failure", &CLSID_ReportsFailure, nullptr, &IID_IUnknown,
         E_ACCESSDENIED, 1},
        {"interface the object lacks", &CLSID_FactoryProduct, nullptr, &IID_IPin, E_NOINTERFACE, 1},
    };
    // A baseline rather than 0, so the check at the end of each round finds just what that round
    // leaked.
    const LONG cActive = CBaseObject::ObjectsActive();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IClassFactory *pFactory = GetFactory(*c.pClsid);
        ASSERT_NE(nullptr, pFactory);
        g_cProductsDestroyed = 0;
        void *pv = reinterpret_cast<void *>(1);
        // The expected destructions tell how far each call got. Aggregation with IID_IPersist is
        // refused with no product destroyed, whereas IID_IPin is found lacking on a finished
        // object, which must then be destroyed, giving 1.
        EXPECT_EQ(c.hrExpected, pFactory->CreateInstance(c.pOuter, *c.pIid, &pv));
        EXPECT_EQ(nullptr, pv);
        EXPECT_EQ(c.cDestroyed, g_cProductsDestroyed);
        EXPECT_EQ(0u, pFactory->Release());
        EXPECT_EQ(cActive, CBaseObject::ObjectsActive());
    }
    // None of the calls, including the refused aggregation, may keep a reference to the outer
    // object.
    EXPECT_EQ(1, outer.m_cRef);
}

TEST(ModuleSupport, CreateInstanceHandsOutTheObjectOrItsInnerUnknown) {
    IClassFactory *pFactory = GetFactory(CLSID_FactoryProduct);
    ASSERT_NE(nullptr, pFactory);
    EXPECT_EQ(E_POINTER, pFactory->CreateInstance(nullptr, IID_IPersist, nullptr));

    IPersist *pPersist = nullptr;
    ASSERT_EQ(S_OK, pFactory->CreateInstance(nullptr, IID_IPersist,
                                             reinterpret_cast<void **>(&pPersist)));
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(S_OK, pPersist->GetClassID(&clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_FactoryProduct, clsid));
    // The count falls to 0 at once, so the factory kept no reference of its own from the creation.
    EXPECT_EQ(0u, pPersist->Release());

    // Aggregated: the inner unknown comes back with a count of 1 and the
    // outer object untouched.
    CFakeOuter outer;
    IUnknown *pInner = nullptr;
    ASSERT_EQ(S_OK,
              pFactory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(&pInner)));
    EXPECT_EQ(1, outer.m_cRef);
    EXPECT_NE(static_cast<IUnknown *>(&outer), pInner);
    // What an aggregated object hands out as its IUnknown is its non-delegating unknown. The two
    // interfaces have the same method layout, so the cast gives back the real type, and the outer
    // object can pass queries on through it.
    outer.m_pInner = reinterpret_cast<INonDelegatingUnknown *>(pInner);
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IPersist, reinterpret_cast<void **>(&pPersist)));
    // The IPersist of an aggregated product counts on the outer object, so the query raises the
    // outer count from 1 to 2 and leaves the inner count alone.
    EXPECT_EQ(2, outer.m_cRef);
    pPersist->Release();
    g_cProductsDestroyed = 0;
    // The inner reference is the one that owns the product, so releasing it destroys the product
    // although the outer object lives on.
    EXPECT_EQ(0u, pInner->Release());
    EXPECT_EQ(1, g_cProductsDestroyed);
    EXPECT_EQ(0u, pFactory->Release());
}

TEST(ModuleSupport, CanUnloadOnlyWithoutLiveObjectsAndLocks) {
    // An object left over from an earlier test would make each answer below meaningless, so the
    // test stops here in that case.
    ASSERT_EQ(0, CBaseObject::ObjectsActive());
    EXPECT_EQ(S_OK, DSBaseCanUnloadNow());
    IClassFactory *pFactory = GetFactory(CLSID_FactoryProduct);
    ASSERT_NE(nullptr, pFactory);
    EXPECT_EQ(S_FALSE, DSBaseCanUnloadNow()); // the factory itself is alive
    EXPECT_EQ(S_OK, pFactory->LockServer(TRUE));
    // The factory goes away but its lock stays, so the next S_FALSE can come from the lock alone.
    EXPECT_EQ(0u, pFactory->Release());
    EXPECT_EQ(S_FALSE, DSBaseCanUnloadNow()); // locked
    pFactory = GetFactory(CLSID_FactoryProduct);
    ASSERT_NE(nullptr, pFactory);
    // The lock was taken through a factory that no longer exists. Any other one can undo it, as
    // locks count for the module and not for one factory.
    EXPECT_EQ(S_OK, pFactory->LockServer(FALSE));
    EXPECT_EQ(0u, pFactory->Release());
    EXPECT_EQ(S_OK, DSBaseCanUnloadNow());
}

TEST(ModuleSupport, SelfRegistrationWritesAndRemovesServerAndFilter) {
    const std::wstring key = ClassKey(CLSID_FactoryProduct);
    WCHAR szModule[MAX_PATH];
    // A null module handle means the running program, which is the path that registration should
    // write as the server.
    GetModuleFileNameW(nullptr, szModule, MAX_PATH);

    // This changes the real class registration of the machine, so the test has to run with the
    // rights to do so.
    ASSERT_EQ(S_OK, AMovieDllRegisterServer2(TRUE));
    EXPECT_EQ(L"Factory product", ReadString(key, nullptr));
    EXPECT_EQ(szModule, ReadString(key + L"\\InprocServer32", nullptr));
    EXPECT_EQ(L"Both", ReadString(key + L"\\InprocServer32", L"ThreadingModel"));
    EXPECT_EQ(L"Returns null", ReadString(ClassKey(CLSID_ReturnsNull), nullptr));
    EXPECT_TRUE(InFilterCategory(CLSID_FactoryProduct));
    EXPECT_FALSE(InFilterCategory(CLSID_ReturnsNull)); // no setup data

    // Unregistering from a thread without COM: the call initialises COM for
    // the mapper and leaves the thread as it found it.
    UnregisterResult result = {E_FAIL, E_FAIL};
    HANDLE hThread = CreateThread(nullptr, 0, UnregisterWithoutCom, &result, 0, nullptr);
    ASSERT_NE(nullptr, hThread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(hThread, 20000));
    CloseHandle(hThread);
    // Both fields started as E_FAIL, so a thread that never wrote its results could not pass these
    // checks.
    EXPECT_EQ(S_OK, result.hrUnregister);
    EXPECT_EQ(S_OK, result.hrInitAfter);

    EXPECT_FALSE(KeyExists(key));
    EXPECT_FALSE(KeyExists(ClassKey(CLSID_ReturnsNull)));
    EXPECT_FALSE(InFilterCategory(CLSID_FactoryProduct));
    // Nothing left to remove is not a failure.
    EXPECT_EQ(S_OK, AMovieDllRegisterServer2(FALSE));
}
