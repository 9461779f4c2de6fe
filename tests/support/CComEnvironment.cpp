// CComEnvironment: one apartment for the whole test program.
#include "CComEnvironment.h"

#include <windows.h>

#include <objbase.h>
#include <ole2.h>

// Joins the main thread to a COM apartment before the tests and leaves it after them, with m_bOle
// picking the matching pair of calls.
void CComEnvironment::SetUp() {
    const HRESULT hr =
        m_bOle ? OleInitialize(nullptr) : CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_TRUE(SUCCEEDED(hr)) << "the test program's apartment";
}

void CComEnvironment::TearDown() {
    if (m_bOle)
        OleUninitialize();
    else
        CoUninitialize();
}

const ::testing::Environment *CComEnvironment::Register() {
    // The static local adds the environment once however many files call this; GoogleTest then
    // owns the object and deletes it.
    static const ::testing::Environment *const s_pEnvironment =
        ::testing::AddGlobalTestEnvironment(new CComEnvironment(false));
    return s_pEnvironment;
}

const ::testing::Environment *CComEnvironment::RegisterWithOle() {
    static const ::testing::Environment *const s_pEnvironment =
        ::testing::AddGlobalTestEnvironment(new CComEnvironment(true));
    return s_pEnvironment;
}
