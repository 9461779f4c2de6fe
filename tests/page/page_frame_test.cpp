// The page inside the system's property frame: OleCreatePropertyFrame
// creates it by its registered class, shows the filter's values, and
// closes on OK with every reference given back. (Wine 8's frame never
// applies a page, so applying is tested through IPropertyPage directly.)
// Hooks on the test's own thread see the frame come up, look at it once its
// queue is running (the page has its values then) and close it: no second
// thread, no waiting.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CAxModule.h"
#include "CTempFile.h"
#include "NorvAudioWriter.h"
#include "dsfilters/norvaudiowriter/NorvAudioWriterRes.h"

#include <ocidl.h>
#include <olectl.h>
#include <strmif.h>

#include <string>

namespace {

// Property frames need a single-threaded apartment with OLE.
const ::testing::Environment *const g_ole = CComEnvironment::RegisterWithOle();

// What the hook saw of the frame.
struct FrameWatch {
    HHOOK hHook = nullptr;
    HHOOK hQueueHook = nullptr;
    UINT msgLook = 0;
    HWND hFrame = nullptr;
    std::wstring shownName; // the page's file name control
    bool pageFound = false;
};
FrameWatch g_watch;

BOOL CALLBACK FindNameControl(HWND hWnd, LPARAM) {
    if (GetDlgCtrlID(hWnd) == IDC_KAWRITER_FILENAME) {
        wchar_t sz[MAX_PATH] = {};
        GetWindowTextW(hWnd, sz, MAX_PATH);
        g_watch.shownName = sz;
        g_watch.pageFound = true;
        return FALSE;
    }
    return TRUE;
}

// The frame's first activation: a message to look at it goes to the back
// of its queue, behind whatever the frame posted while it set up its pages.
LRESULT CALLBACK WatchFrame(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && !g_watch.hFrame) {
        g_watch.hFrame = reinterpret_cast<HWND>(wParam);
        PostMessageW(g_watch.hFrame, g_watch.msgLook, 0, 0);
    }
    return CallNextHookEx(g_watch.hHook, code, wParam, lParam);
}

// That message taken from the queue: find the page's control, then press OK.
LRESULT CALLBACK WatchQueue(int code, WPARAM wParam, LPARAM lParam) {
    MSG *pMsg = reinterpret_cast<MSG *>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && pMsg->message == g_watch.msgLook) {
        EnumChildWindows(g_watch.hFrame, FindNameControl, 0);
        PostMessageW(g_watch.hFrame, WM_COMMAND, IDOK, 0);
    }
    return CallNextHookEx(g_watch.hQueueHook, code, wParam, lParam);
}

TEST(PageFrame, SystemFrameShowsThePageAndClosesOnOk) {
    ASSERT_TRUE(CAxModule::Instance().Loaded());
    ASSERT_EQ(S_OK, CAxModule::Instance().RegisterServer())
        << "the frame creates the page by class";
    const std::wstring file = CTempFile::Path(L"page_frame", L".wav");
    IBaseFilter *pFilter = nullptr;
    ASSERT_EQ(S_OK, CAxModule::Instance().CreateFilter(nullptr, IID_IBaseFilter,
                                                       reinterpret_cast<void **>(&pFilter)));
    IFileSinkFilter *pSink = nullptr;
    ASSERT_EQ(S_OK,
              pFilter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&pSink)));
    ASSERT_EQ(S_OK, pSink->SetFileName(file.c_str(), nullptr));
    pSink->Release();

    ISpecifyPropertyPages *pSpecify = nullptr;
    ASSERT_EQ(S_OK, pFilter->QueryInterface(IID_ISpecifyPropertyPages,
                                            reinterpret_cast<void **>(&pSpecify)));
    CAUUID pages = {};
    ASSERT_EQ(S_OK, pSpecify->GetPages(&pages));
    pSpecify->Release();

    HWND hOwner = CreateWindowExW(0, L"STATIC", L"frame owner", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, hOwner) << "no window: the prefix needs the null display driver";
    g_watch.msgLook = RegisterWindowMessageW(L"page_frame_test look");
    g_watch.hHook = SetWindowsHookExW(WH_CBT, WatchFrame, nullptr, GetCurrentThreadId());
    g_watch.hQueueHook =
        SetWindowsHookExW(WH_GETMESSAGE, WatchQueue, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, g_watch.hHook);
    ASSERT_NE(nullptr, g_watch.hQueueHook);
    IUnknown *pObject = pFilter;
    const HRESULT hr = OleCreatePropertyFrame(hOwner, 0, 0, L"KA Audio Writer", 1, &pObject,
                                              pages.cElems, pages.pElems, 0, 0, nullptr);
    UnhookWindowsHookEx(g_watch.hQueueHook);
    UnhookWindowsHookEx(g_watch.hHook);
    CoTaskMemFree(pages.pElems);
    DestroyWindow(hOwner);

    EXPECT_EQ(S_OK, hr);
    EXPECT_NE(nullptr, g_watch.hFrame) << "the frame came up";
    EXPECT_TRUE(g_watch.pageFound) << "the frame holds the writer's page";
    EXPECT_EQ(std::string(file.begin(), file.end()),
              std::string(g_watch.shownName.begin(), g_watch.shownName.end()))
        << "the page shows the filter's file name";
    EXPECT_EQ(0u, pFilter->Release()) << "the frame and its page let the filter go";
    EXPECT_EQ(S_OK, CAxModule::Instance().UnregisterServer());
    CTempFile::Remove(file);
}

} // namespace
