// The filter's property page, driven headless through IPropertyPage as a
// property frame would: a site of the test's own, a hidden parent window,
// edits made by setting the dialog's controls, then Apply.
#include <gtest/gtest.h>

#include "CComEnvironment.h"

#include "CAxModule.h"
#include "CTempFile.h"
#include "CTestPageSite.h"
#include "CWriterRig.h"
#include "NorvAudioWriter.h"
#include "dsfilters/norvaudiowriter/NorvAudioWriterRes.h"

#include <dlgs.h>
#include <ocidl.h>
#include <olectl.h>

#include <string>

namespace {

// The page is user interface: a single-threaded apartment.
const ::testing::Environment *const g_com = CComEnvironment::RegisterWithOle();

GUID GuidOf(const wchar_t *pszText) {
    GUID g = {};
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A bad text is
    // recorded as a failure and the caller carries on.
    EXPECT_EQ(S_OK, CLSIDFromString(pszText, &g)) << "bad GUID text in the test";
    return g;
}

const wchar_t kPageClsid[] = L"{182B002F-10D7-407B-8C37-390815C58FA9}";
// Output formats as GUID text. GuidOf turns them into the values that SetOutputFormat takes and
// GetOutputFormat is compared with.
const wchar_t kWav[] = L"{FAD40D11-DD16-4DBA-8B86-2E7910EB78F8}";
const wchar_t kMp3[] = L"{B2A21E65-AB7C-4A27-9A61-522C83121C19}";
const wchar_t kRaw2[] = L"{05B60ED3-8177-47BC-95C8-40CE835775A9}";
const wchar_t kWma[] = L"{1ED75155-991B-416A-B1DE-DAD4A62FF139}";

std::string Narrow(const std::wstring &w) {
    // Cuts each UTF-16 unit down to one char, so text outside ASCII is garbled. Use it for failure
    // messages, as here, and compare the wide strings themselves.
    return std::string(w.begin(), w.end());
}

// One page on one filter, with its site and hidden parent window.
class PageTest : public ::testing::Test {
protected:
    // Makes the page but gives it no filter and no window: each test calls Attach and then
    // Activate itself. The site is set here, so a test body starts with one reference held on
    // m_Site.
    void SetUp() override {
        ASSERT_TRUE(CAxModule::Instance().Loaded());
        m_hParent = CreateWindowExW(0, L"STATIC", L"page parent", WS_POPUP, 0, 0, 640, 480, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, m_hParent)
            << "no window: the prefix needs the null display driver (" << GetLastError() << ")";
        IClassFactory *pFactory = nullptr;
        // The page comes from the module's class object. No RegisterServer call comes first,
        // unlike in the frame test, where the system creates the page by its class.
        ASSERT_EQ(S_OK, CAxModule::Instance().GetClassObject(GuidOf(kPageClsid), IID_IClassFactory,
                                                             reinterpret_cast<void **>(&pFactory)));
        HRESULT hr = pFactory->CreateInstance(nullptr, IID_IPropertyPage,
                                              reinterpret_cast<void **>(&m_pPage));
        // The factory is released before hr is checked, because a failed ASSERT leaves SetUp at
        // once and would leak it.
        pFactory->Release();
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, m_pPage->SetPageSite(&m_Site));
    }

    // Runs even when SetUp stopped half way, hence the checks for a null page and parent. The
    // order matters: the window goes first, then the filter, then the site, and only then can the
    // counts of the site and the page be expected to reach 0.
    void TearDown() override {
        if (m_pPage) {
            // A test that has already deactivated the page leaves no child window, so Deactivate
            // is not called a second time.
            if (Window()) {
                EXPECT_EQ(S_OK, m_pPage->Deactivate());
            }
            EXPECT_EQ(S_OK, m_pPage->SetObjects(0, nullptr));
            EXPECT_EQ(S_OK, m_pPage->SetPageSite(nullptr));
            EXPECT_EQ(0, m_Site.References()) << "the page let its site go";
            EXPECT_EQ(0u, m_pPage->Release());
        }
        if (m_hParent)
            DestroyWindow(m_hParent);
    }

    // A test must undo this with SetObjects(0, nullptr) before it expects Writer::Release to
    // return 0, since the page holds references to the filter until then. A failed ASSERT here
    // leaves only this helper, not the test.
    void Attach(IUnknown *pFilter) { ASSERT_EQ(S_OK, m_pPage->SetObjects(1, &pFilter)); }

    void Activate() {
        // The rectangle lies inside the 640 by 480 parent. Activate loads the filter's values into
        // the controls, so values that a test wants to see there must be set on the filter
        // beforehand.
        RECT rc = {0, 0, 600, 440};
        ASSERT_EQ(S_OK, m_pPage->Activate(m_hParent, &rc, FALSE));
        ASSERT_NE(nullptr, Window());
    }

    // The page's dialog is the parent's only child, so it is looked up afresh on each call. The
    // result is null while the page is inactive, which TearDown uses as its test for an active
    // page.
    HWND Window() const { return GetWindow(m_hParent, GW_CHILD); }
    HWND Control(int id) const { return GetDlgItem(Window(), id); }

    std::wstring Text(int id) const {
        // Holds 1023 characters and the terminator; longer text would come back cut. The zero fill
        // gives an empty string if the control is missing.
        wchar_t sz[1024] = {};
        GetDlgItemTextW(Window(), id, sz, 1024);
        return sz;
    }
    // WM_SETTEXT sends EN_CHANGE, as typing does.
    void Type(int id, const std::wstring &text) { SetDlgItemTextW(Window(), id, text.c_str()); }

    // BM_SETCHECK sends no BN_CLICKED; the user's click does.
    void Tick(int id, bool bOn) {
        SendMessageW(Control(id), BM_SETCHECK, bOn ? BST_CHECKED : BST_UNCHECKED, 0);
        // Sent and not posted, so the page has handled the click by the time Tick returns. The
        // notification goes out even if the box was already in the wanted state.
        SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(Control(id)));
    }
    bool Ticked(int id) const { return IsDlgButtonChecked(Window(), id) == BST_CHECKED; }

    // CB_SETCURSEL sends no CBN_SELCHANGE; the user's choice does.
    void Choose(int id, const wchar_t *pszPrefix) {
        HWND hCombo = Control(id);
        // CB_FINDSTRING matches the start of an entry without regard to case, and -1 searches from
        // the top. The first match wins, so the prefix must be long enough to tell entries apart:
        // "3:" picks a VBR mode, while the raw formats need the text up to "(second".
        LRESULT i = SendMessageW(hCombo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(pszPrefix));
        ASSERT_NE(CB_ERR, i) << "no entry starting with " << Narrow(pszPrefix);
        SendMessageW(hCombo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(hCombo));
    }

    std::wstring Chosen(int id) const {
        HWND hCombo = Control(id);
        LRESULT i = SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
        // With nothing selected the result is empty. The tests compare find(prefix) with 0,
        // meaning that the entry starts with the prefix; an empty string gives npos and fails as
        // it should.
        if (i == CB_ERR)
            return std::wstring();
        wchar_t sz[256] = {};
        // CB_GETLBTEXT takes no buffer size, so sz has to be longer than any entry in the page's
        // lists.
        SendMessageW(hCombo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(sz));
        return sz;
    }

    HWND m_hParent = nullptr;
    // Owned by the fixture and not by its references, so the page must have let it go before the
    // fixture is destroyed. TearDown sees to that and checks it.
    CTestPageSite m_Site;
    IPropertyPage *m_pPage = nullptr;
};

// A filter made through the module's class factory, with its interfaces.
struct Writer {
    Writer() {
        // A constructor cannot use ASSERT, so a failure is recorded and the null check below stops
        // the queries on a filter that was not made.
        EXPECT_EQ(S_OK, CAxModule::Instance().CreateFilter(nullptr, IID_IBaseFilter,
                                                           reinterpret_cast<void **>(&Filter)));
        if (!Filter)
            return;
        Filter->QueryInterface(IID_IKaAudioWriter, reinterpret_cast<void **>(&Audio));
        Filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(&Sink));
        Filter->QueryInterface(IID_IDSFCommonAudioComments, reinterpret_cast<void **>(&Comments));
        Filter->QueryInterface(IID_IDSFCommonAudioSettings, reinterpret_cast<void **>(&Settings));
        Filter->QueryInterface(IID_IKaAudioWriterMetadata, reinterpret_cast<void **>(&Metadata));
        Filter->QueryInterface(IID_IKaAudioWriterWriteBehind,
                               reinterpret_cast<void **>(&WriteBehind));
    }
    // To be called once by the test, as there is no destructor to do it. The filter's own pointer
    // goes last, so the count returned is what others still hold: 0 shows that the page kept no
    // reference. Detach the page with SetObjects(0, nullptr) first.
    ULONG Release() {
        WriteBehind->Release();
        Metadata->Release();
        Settings->Release();
        Comments->Release();
        Sink->Release();
        Audio->Release();
        ULONG left = Filter->Release();
        Filter = nullptr;
        return left;
    }
    IBaseFilter *Filter = nullptr;
    IKaAudioWriter *Audio = nullptr;
    IFileSinkFilter *Sink = nullptr;
    IDSFCommonAudioComments *Comments = nullptr;
    IDSFCommonAudioSettings *Settings = nullptr;
    IKaAudioWriterMetadata *Metadata = nullptr;
    IKaAudioWriterWriteBehind *WriteBehind = nullptr;
};

// The write-behind settings as the filter holds them: "ms/bytes/overflow/flush".
std::string WriteBehindOf(IKaAudioWriterWriteBehind *pWriteBehind) {
    DWORD ms = 0, bytes = 0, overflow = 0, flush = 0;
    EXPECT_EQ(S_OK, pWriteBehind->GetWriteBehind(&ms, &bytes, &overflow, &flush));
    // One string lets a single comparison cover all four values and print them all on failure. A
    // queue of 2.5 seconds and 4096 bytes that drops on overflow and flushes every 5 seconds reads
    // "2500/4096/1/5".
    return std::to_string(ms) + "/" + std::to_string(bytes) + "/" + std::to_string(overflow) + "/" +
           std::to_string(flush);
}

// Cyrillic and Japanese: no ANSI code page holds both.
const wchar_t kWideText[] = L"\x041D\x043E\x0447\x044C \x591C\x884C";

std::wstring WideComment(IKaAudioWriterMetadata *pMetadata, const wchar_t *pszKey) {
    wchar_t sz[256] = {};
    // Any result but S_OK reads as "(none)", so a comment that is missing can be told from one
    // that is present but empty.
    if (pMetadata->GetCommentW(pszKey, sz, 256) != S_OK)
        return L"(none)";
    return sz;
}

std::wstring CurFile(IFileSinkFilter *pSink) {
    LPOLESTR psz = nullptr;
    // GetCurFile hands over a string from the COM task allocator. It is copied before it is freed,
    // and a null name becomes an empty string.
    EXPECT_EQ(S_OK, pSink->GetCurFile(&psz, nullptr));
    std::wstring name = psz ? psz : L"";
    CoTaskMemFree(psz);
    return name;
}

std::string Comment(IDSFCommonAudioComments *pComments, const char *pszKey) {
    char sz[256] = {};
    // The marker sets a missing comment apart from an empty one. The apply test depends on it to
    // show that an untouched field adds no comment.
    if (pComments->GetComment(pszKey, sz, sizeof(sz)) != S_OK)
        return "(none)";
    return sz;
}

// The Browse button's file dialog, answered by hooks on the test's own
// thread: when the dialog comes up, a message goes to the back of its queue;
// when the dialog's loop takes that message, the name is typed and OK
// pressed. A window the dialog opens (a prompt) is cancelled, and the dialog
// with it.
struct DialogAnswer {
    // Both hooks are kept here for CallNextHookEx and for unhooking once the dialog has closed.
    HHOOK hCbt = nullptr;
    HHOOK hQueue = nullptr;
    UINT msgAnswer = 0;
    HWND hDialog = nullptr;
    std::wstring name;
    bool answered = false;
    bool prompted = false;
};
// Global because a hook procedure is given no context pointer. The test resets it before it sets
// the hooks, since a dialog or an answer left from an earlier run would stop them from acting.
DialogAnswer g_answer;

LRESULT CALLBACK WatchForDialog(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        // The first window activated on the thread after the hooks are set is taken to be the file
        // dialog. It is not filled in at once, because it is still coming up; the posted message
        // waits until its loop runs.
        if (!g_answer.hDialog) {
            g_answer.hDialog = hWnd;
            PostMessageW(hWnd, g_answer.msgAnswer, 0, 0);
        } else if (GetWindow(hWnd, GW_OWNER) == g_answer.hDialog && !g_answer.prompted) {
            // A second window owned by the dialog is a prompt, such as one about overwriting. The
            // prompt's cancel is posted before the dialog's. Without both, the modal loops would
            // wait for a user and the test would hang; the flag then fails the test instead.
            g_answer.prompted = true;
            PostMessageW(hWnd, WM_COMMAND, IDCANCEL, 0);
            PostMessageW(g_answer.hDialog, WM_COMMAND, IDCANCEL, 0);
        }
    }
    return CallNextHookEx(g_answer.hCbt, code, wParam, lParam);
}

LRESULT CALLBACK AnswerDialog(int code, WPARAM wParam, LPARAM lParam) {
    const MSG *pMsg = reinterpret_cast<const MSG *>(lParam);
    // The hook also runs when a message is only peeked at and left in the queue. PM_REMOVE limits
    // it to the real removal, and the answered flag makes sure that the name is typed and OK
    // pressed once.
    if (code == HC_ACTION && wParam == PM_REMOVE && pMsg->message == g_answer.msgAnswer &&
        !g_answer.answered) {
        g_answer.answered = true;
        // The file name box: a combo box in the explorer-style dialog, an
        // edit box in the older one.
        HWND hName = GetDlgItem(g_answer.hDialog, cmb13);
        if (!hName)
            hName = GetDlgItem(g_answer.hDialog, edt1);
        // The name is set at once, while OK is posted, so the dialog handles OK after this hook
        // has returned and with the name already in the box.
        SetWindowTextW(hName, g_answer.name.c_str());
        PostMessageW(g_answer.hDialog, WM_COMMAND, IDOK, 0);
    }
    return CallNextHookEx(g_answer.hQueue, code, wParam, lParam);
}

void StoreSettings(IDSFCommonAudioSettings *pSettings, LONG bitRate, LONG vbrMode) {
    const DWORD rate = 44100, channels = 2, bits = 16;
    // Sets the sample format, the bit rate and the VBR mode; the remaining arguments are passed as
    // null.
    ASSERT_EQ(S_OK, pSettings->SetAllSettings(&rate, &channels, &bits, nullptr, nullptr, &bitRate,
                                              nullptr, &vbrMode, nullptr, nullptr));
}

// Needs no window: it covers what a frame asks before it shows a page, namely which page the
// filter names and the title and size that the page reports.
TEST_F(PageTest, FilterNamesThePageAndThePageDescribesItself) {
    Writer w;
    ISpecifyPropertyPages *pSpecify = nullptr;
    ASSERT_EQ(S_OK, w.Filter->QueryInterface(IID_ISpecifyPropertyPages,
                                             reinterpret_cast<void **>(&pSpecify)));
    CAUUID pages = {};
    ASSERT_EQ(S_OK, pSpecify->GetPages(&pages));
    ASSERT_EQ(1u, pages.cElems);
    EXPECT_TRUE(IsEqualGUID(GuidOf(kPageClsid), pages.pElems[0]));
    // The array from GetPages belongs to the caller, and so does the title from GetPageInfo
    // further down. Both are freed with CoTaskMemFree.
    CoTaskMemFree(pages.pElems);
    EXPECT_EQ(E_POINTER, pSpecify->GetPages(nullptr));
    pSpecify->Release();

    PROPPAGEINFO info = {};
    ASSERT_EQ(S_OK, m_pPage->GetPageInfo(&info));
    ASSERT_NE(nullptr, info.pszTitle);
    EXPECT_EQ(std::wstring(L"KA Audio Writer"), info.pszTitle);
    EXPECT_GT(info.size.cx, 200);
    EXPECT_GT(info.size.cy, 200);
    CoTaskMemFree(info.pszTitle);

    // The page refuses an object that is not a writer.
    IUnknown *pNotWriter = &m_Site;
    EXPECT_EQ(E_NOINTERFACE, m_pPage->SetObjects(1, &pNotWriter));
    // SetUp left one reference on the site, and the refused SetObjects must add none. The site
    // serves as the wrong object because its count shows a leaked reference at once.
    EXPECT_EQ(0, m_Site.References() - 1) << "only the page's own site reference remains";
    EXPECT_EQ(0u, w.Release());
}

TEST_F(PageTest, ActivateShowsTheFiltersValues) {
    Writer w;
    const std::wstring path = CTempFile::Path(L"page_show", L".mp3");
    ASSERT_EQ(S_OK, w.Audio->SetOutputFormat(GuidOf(kMp3)));
    ASSERT_EQ(S_OK, w.Sink->SetFileName(path.c_str(), nullptr));
    ASSERT_EQ(S_OK, w.Comments->SetComment("title", "Night Train"));
    ASSERT_EQ(S_OK, w.Comments->SetComment("year", "1999"));
    ASSERT_EQ(S_OK, w.Metadata->SetCommentW(L"album", kWideText));
    // The bits add up to 0x16. The checks below count down from this value.
    ASSERT_EQ(S_OK, w.Metadata->SetMetadataFlags(0x2 | 0x4 | 0x10)); // no ID3v1, INFO, id3 chunk
    StoreSettings(w.Settings, 64000, 0);

    Attach(w.Filter);
    Activate();
    // find returns 0 only if the entry starts with "MP3"; whatever text follows is left open.
    EXPECT_EQ(0u, Chosen(IDC_KAWRITER_FORMAT).find(L"MP3")) << Narrow(Chosen(IDC_KAWRITER_FORMAT));
    EXPECT_EQ(path, Text(IDC_KAWRITER_FILENAME));
    EXPECT_EQ(L"Night Train", Text(IDC_KAWRITER_TITLE));
    EXPECT_EQ(L"1999", Text(IDC_KAWRITER_YEAR));
    EXPECT_EQ(L"", Text(IDC_KAWRITER_ARTIST));
    EXPECT_EQ(kWideText, Text(IDC_KAWRITER_ALBUM)) << "a comment given as UTF-16, as it was given";
    EXPECT_EQ(L"64000", Text(IDC_KAWRITER_BITRATE));
    EXPECT_EQ(0u, Chosen(IDC_KAWRITER_VBRMODE).find(L"0:"));
    EXPECT_FALSE(Ticked(IDC_KAWRITER_META_ID3V2));
    EXPECT_FALSE(Ticked(IDC_KAWRITER_META_XING));
    EXPECT_TRUE(Ticked(IDC_KAWRITER_META_NO_ID3V1));
    EXPECT_TRUE(Ticked(IDC_KAWRITER_META_RIFF_INFO));
    EXPECT_TRUE(Ticked(IDC_KAWRITER_META_ID3_CHUNK));
    EXPECT_FALSE(Ticked(IDC_KAWRITER_META_BEXT));
    // Filling an edit box sends EN_CHANGE just as typing does, so the page has to tell its own
    // filling from a user's edit. A page that did not would be dirty as soon as it was shown.
    EXPECT_EQ(S_FALSE, m_pPage->IsPageDirty()) << "showing values is no edit";
    EXPECT_EQ(0, m_Site.DirtyReports());

    // One box cleared is an edit of its own.
    Tick(IDC_KAWRITER_META_RIFF_INFO, false);
    EXPECT_EQ(S_OK, m_pPage->IsPageDirty());
    ASSERT_EQ(S_OK, m_pPage->Apply());
    DWORD flags = 0;
    EXPECT_EQ(S_OK, w.Metadata->GetMetadataFlags(&flags));
    // 0x16 without the INFO bit 0x4 leaves 0x12. Clearing the id3 chunk bit 0x10 then leaves 0x2,
    // and ticking bext adds 0x20 to give 0x22. Each step shows that Apply changes one bit and
    // keeps the others.
    EXPECT_EQ(0x12u, flags) << "only the cleared option changed";
    Tick(IDC_KAWRITER_META_ID3_CHUNK, false);
    ASSERT_EQ(S_OK, m_pPage->Apply());
    EXPECT_EQ(S_OK, w.Metadata->GetMetadataFlags(&flags));
    EXPECT_EQ(0x2u, flags);
    Tick(IDC_KAWRITER_META_BEXT, true);
    ASSERT_EQ(S_OK, m_pPage->Apply());
    EXPECT_EQ(S_OK, w.Metadata->GetMetadataFlags(&flags));
    EXPECT_EQ(0x22u, flags) << "the bext box is KAWRITER_META_BEXT";
    EXPECT_EQ(S_OK, m_pPage->Deactivate());
    // Must come before w.Release, or the page's references would keep the count above 0.
    EXPECT_EQ(S_OK, m_pPage->SetObjects(0, nullptr));
    EXPECT_EQ(0u, w.Release());
    CTempFile::Remove(path);
}

TEST_F(PageTest, AppliedEditsReachTheFilterAndShowOnTheNextActivate) {
    Writer w;
    const std::wstring first = CTempFile::Path(L"page_first", L".wav");
    const std::wstring second = CTempFile::Path(L"page_second", L".raw");
    ASSERT_EQ(S_OK, w.Sink->SetFileName(first.c_str(), nullptr));
    Attach(w.Filter);
    Activate();

    // Each kind of control is edited once or more before a single Apply: lists, text fields and
    // check boxes. The album is left alone on purpose, for the check on untouched fields.
    Choose(IDC_KAWRITER_FORMAT, L"Raw stream (second");
    Type(IDC_KAWRITER_FILENAME, second);
    Type(IDC_KAWRITER_TITLE, L"Dawn");
    Type(IDC_KAWRITER_ARTIST, L"String Quartet");
    Type(IDC_KAWRITER_TRACK, L"7");
    Type(IDC_KAWRITER_COMMENT, kWideText);
    Type(IDC_KAWRITER_BITRATE, L"96000");
    Choose(IDC_KAWRITER_VBRMODE, L"3:");
    Tick(IDC_KAWRITER_META_ID3V2, true);
    Tick(IDC_KAWRITER_META_XING, true);
    EXPECT_EQ(S_OK, m_pPage->IsPageDirty());
    EXPECT_GE(m_Site.DirtyReports(), 1) << "the site hears that the page is dirty";
    // Nothing reaches the filter before Apply.
    EXPECT_EQ(first, CurFile(w.Sink));
    // The title was typed above, yet the filter has no such comment: edits stay in the page until
    // Apply.
    EXPECT_EQ("(none)", Comment(w.Comments, "title"));

    ASSERT_EQ(S_OK, m_pPage->Apply());
    EXPECT_EQ(S_FALSE, m_pPage->IsPageDirty());
    EXPECT_EQ(L"", Text(IDC_KAWRITER_STATUS));
    GUID format = {};
    EXPECT_EQ(S_OK, w.Audio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(GuidOf(kRaw2), format));
    EXPECT_EQ(second, CurFile(w.Sink));
    EXPECT_TRUE(CTempFile::Exists(second)) << "the name went through SetFileName";
    EXPECT_EQ("Dawn", Comment(w.Comments, "title"));
    EXPECT_EQ("String Quartet", Comment(w.Comments, "artist"));
    EXPECT_EQ("7", Comment(w.Comments, "track"));
    EXPECT_EQ(kWideText, WideComment(w.Metadata, L"comment")) << "every character of the edit";
    EXPECT_EQ("(none)", Comment(w.Comments, "album")) << "an untouched empty field adds nothing";
    DWORD rate = 0, channels = 0, bits = 0;
    // vbrMode starts at -1, which is no mode the test sets, so the check below cannot pass on a
    // value that was never filled in.
    LONG bitRate = 0, vbrMode = -1;
    w.Settings->GetAllSettings(&rate, &channels, &bits, nullptr, nullptr, &bitRate, nullptr,
                               &vbrMode, nullptr, nullptr);
    EXPECT_EQ(96000, bitRate);
    EXPECT_EQ(3, vbrMode);
    EXPECT_EQ(S_OK, w.Settings->ValidateSettings()) << rate << " " << channels << " " << bits;
    DWORD flags = 0;
    EXPECT_EQ(S_OK, w.Metadata->GetMetadataFlags(&flags));
    // The two boxes ticked above give 0x1 and 0x8, so 0x9 in all. No other option may have been
    // switched on along the way.
    EXPECT_EQ(0x1u | 0x8u, flags) << "ID3v2 tag and Info/Xing frame";

    // A second activation reads the filter again.
    ASSERT_EQ(S_OK, m_pPage->Deactivate());
    // Activate builds the window anew, so the values checked from here on come from the filter and
    // not from controls left over from the edits.
    Activate();
    EXPECT_EQ(0u, Chosen(IDC_KAWRITER_FORMAT).find(L"Raw stream (second"));
    EXPECT_EQ(second, Text(IDC_KAWRITER_FILENAME));
    EXPECT_EQ(L"Dawn", Text(IDC_KAWRITER_TITLE));
    EXPECT_EQ(L"String Quartet", Text(IDC_KAWRITER_ARTIST));
    EXPECT_EQ(L"96000", Text(IDC_KAWRITER_BITRATE));
    EXPECT_EQ(0u, Chosen(IDC_KAWRITER_VBRMODE).find(L"3:"));
    EXPECT_TRUE(Ticked(IDC_KAWRITER_META_ID3V2));
    EXPECT_TRUE(Ticked(IDC_KAWRITER_META_XING));
    EXPECT_FALSE(Ticked(IDC_KAWRITER_META_NO_ID3V1));
    EXPECT_EQ(S_FALSE, m_pPage->IsPageDirty());

    ASSERT_EQ(S_OK, m_pPage->Deactivate());
    EXPECT_EQ(S_OK, m_pPage->SetObjects(0, nullptr));
    EXPECT_EQ(0u, w.Release());
    CTempFile::Remove(first);
    CTempFile::Remove(second);
}

TEST_F(PageTest, BrowseTakesTheNameChosenInTheFileDialog) {
    Writer w;
    const std::wstring first = CTempFile::Path(L"page_before_browse", L".wav");
    const std::wstring chosen = CTempFile::Path(L"page_browsed", L".mp3");
    CTempFile::Remove(chosen); // no overwrite prompt
    ASSERT_EQ(S_OK, w.Sink->SetFileName(first.c_str(), nullptr));
    Attach(w.Filter);
    Activate();

    // Name and message number must be in place before the hooks are set, as the hooks read them as
    // soon as the dialog comes up. The registered message number is one that no other message in
    // the dialog's loop uses.
    g_answer = DialogAnswer();
    g_answer.name = chosen;
    g_answer.msgAnswer = RegisterWindowMessageW(L"page_test answer the file dialog");
    g_answer.hCbt = SetWindowsHookExW(WH_CBT, WatchForDialog, nullptr, GetCurrentThreadId());
    g_answer.hQueue = SetWindowsHookExW(WH_GETMESSAGE, AnswerDialog, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, g_answer.hCbt);
    ASSERT_NE(nullptr, g_answer.hQueue);
    // The click returns when the dialog has closed.
    SendMessageW(Window(), WM_COMMAND, MAKEWPARAM(IDC_KAWRITER_BROWSE, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Control(IDC_KAWRITER_BROWSE)));
    // The hooks watch the whole thread, so they are removed as soon as the dialog has closed and
    // before later windows are activated.
    UnhookWindowsHookEx(g_answer.hQueue);
    UnhookWindowsHookEx(g_answer.hCbt);

    EXPECT_TRUE(g_answer.answered) << "the file dialog came up";
    EXPECT_FALSE(g_answer.prompted) << "no prompt about the name";
    // Compared without regard to case, so the dialog may hand the path back in another case than
    // it was typed.
    EXPECT_EQ(0, lstrcmpiW(chosen.c_str(), Text(IDC_KAWRITER_FILENAME).c_str()))
        << Narrow(Text(IDC_KAWRITER_FILENAME));
    EXPECT_EQ(S_OK, m_pPage->IsPageDirty()) << "a chosen name is an edit";
    EXPECT_EQ(0, lstrcmpiW(first.c_str(), CurFile(w.Sink).c_str())) << "nothing before Apply";
    ASSERT_EQ(S_OK, m_pPage->Apply());
    EXPECT_EQ(0, lstrcmpiW(chosen.c_str(), CurFile(w.Sink).c_str()));

    ASSERT_EQ(S_OK, m_pPage->Deactivate());
    EXPECT_EQ(S_OK, m_pPage->SetObjects(0, nullptr));
    EXPECT_EQ(0u, w.Release());
    CTempFile::Remove(first);
    CTempFile::Remove(chosen);
}

TEST_F(PageTest, RefusedEditsAreShownInWordsAndKeepThePageDirty) {
    // Each row puts one bad text into one control. expect is what Apply must return, and words is
    // a part of the status text that must appear. The flush interval 3601 is one second past the
    // limit of 3600.
    struct Row {
        const char *name;
        int control;
        const wchar_t *text;
        HRESULT expect;
        const wchar_t *words;
    } rows[] = {
        {"file in a missing folder", IDC_KAWRITER_FILENAME,
         L"C:\\no such folder of the page test\\out.wav", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
         L"cannot be written"},
        {"empty file name", IDC_KAWRITER_FILENAME, L"", E_INVALIDARG, L"needs a name"},
        {"bit rate that is no number", IDC_KAWRITER_BITRATE, L"fast", E_INVALIDARG,
         L"not a whole number"},
        {"flush interval past an hour", IDC_KAWRITER_WB_FLUSH, L"3601", E_INVALIDARG,
         L"flush interval of at most 3600 seconds"},
        {"flush interval that is no number", IDC_KAWRITER_WB_FLUSH, L"often", E_INVALIDARG,
         L"\"often\" is not a whole number of seconds"},
    };
    for (const Row &r : rows) {
        // Each row gets a new filter on the same page, so the page must be detached at the end of
        // the row before the next filter is attached.
        SCOPED_TRACE(r.name);
        Writer w;
        const std::wstring path = CTempFile::Path(L"page_refused", L".wav");
        ASSERT_EQ(S_OK, w.Sink->SetFileName(path.c_str(), nullptr));
        Attach(w.Filter);
        Activate();
        // A good edit goes in beside the bad one, to show that Apply carries on with the other
        // fields when it refuses one.
        Type(IDC_KAWRITER_TITLE, L"Kept");
        Type(r.control, r.text);
        EXPECT_EQ(r.expect, m_pPage->Apply());
        EXPECT_EQ(S_OK, m_pPage->IsPageDirty()) << "a refused edit keeps the page dirty";
        const std::wstring status = Text(IDC_KAWRITER_STATUS);
        EXPECT_NE(std::wstring::npos, status.find(r.words)) << Narrow(status);
        EXPECT_EQ(path, CurFile(w.Sink)) << "the filter keeps its name";
        EXPECT_EQ("Kept", Comment(w.Comments, "title")) << "the accepted edit went through";

        // The edit and the refusal survive a page switch.
        ASSERT_EQ(S_OK, m_pPage->Deactivate());
        Activate();
        // The filter never took the refused text, so the page must have kept it, together with the
        // status, across Deactivate and Activate.
        EXPECT_EQ(r.text, Text(r.control));
        EXPECT_EQ(status, Text(IDC_KAWRITER_STATUS));
        ASSERT_EQ(S_OK, m_pPage->Deactivate());
        EXPECT_EQ(S_OK, m_pPage->SetObjects(0, nullptr));
        EXPECT_EQ(0u, w.Release());
        CTempFile::Remove(path);
    }
}

// The write-behind group shows the filter's settings and hands the user's
// through IKaAudioWriterWriteBehind; the bound in bytes is left as it was.
TEST_F(PageTest, WriteBehindGroupShowsAndAppliesTheSettings) {
    {
        Writer fresh;
        Attach(fresh.Filter);
        Activate();
        EXPECT_FALSE(Ticked(IDC_KAWRITER_WB_ON)) << "a new filter writes directly";
        // Write-behind is off, yet the field already offers 10 seconds. A tick with no other edit
        // therefore gives 10000 ms, as the check after Apply shows.
        EXPECT_EQ(L"10", Text(IDC_KAWRITER_WB_SECONDS)) << "the bound a first tick takes";
        EXPECT_EQ(0u, Chosen(IDC_KAWRITER_WB_OVERFLOW).find(L"Block"));
        EXPECT_EQ(L"0", Text(IDC_KAWRITER_WB_FLUSH));
        EXPECT_EQ(S_FALSE, m_pPage->IsPageDirty());
        Tick(IDC_KAWRITER_WB_ON, true);
        EXPECT_EQ(S_OK, m_pPage->IsPageDirty()) << "the tick is an edit";
        ASSERT_EQ(S_OK, m_pPage->Apply()) << Narrow(Text(IDC_KAWRITER_STATUS));
        EXPECT_EQ("10000/0/0/0", WriteBehindOf(fresh.WriteBehind));
        ASSERT_EQ(S_OK, m_pPage->Deactivate());
        EXPECT_EQ(S_OK, m_pPage->SetObjects(0, nullptr));
        EXPECT_EQ(0u, fresh.Release());
    }
    Writer w;
    // 2500 ms must show as "2.5". The 4096 bytes have no control in this test and must come back
    // unchanged after each step.
    ASSERT_EQ(S_OK, w.WriteBehind->SetWriteBehind(2500, 4096, KAWRITER_OVERFLOW_DROP, 5));
    Attach(w.Filter);
    Activate();
    EXPECT_TRUE(Ticked(IDC_KAWRITER_WB_ON));
    EXPECT_EQ(L"2.5", Text(IDC_KAWRITER_WB_SECONDS));
    EXPECT_EQ(0u, Chosen(IDC_KAWRITER_WB_OVERFLOW).find(L"Drop"));
    EXPECT_EQ(L"5", Text(IDC_KAWRITER_WB_FLUSH));

    // The steps run in order on one filter and one active page, so each starts from what the last
    // one left. Blanks round a number are ignored, and "1,5" is read as 1.5 and stored as 1500 ms.
    // Unticking stores 0 ms and puts the field back to 10, even when it holds "junk".
    struct Step {
        const char *what;
        bool on;
        const wchar_t *seconds;
        const wchar_t *overflow;
        const wchar_t *flush;
        const char *held;            // what the filter holds after Apply
        const wchar_t *shownSeconds; // what the page shows after it
    } steps[] = {
        {"a bound to the millisecond, block, never flush", true, L" 0.125 ", L"Block", L"0",
         "125/4096/0/0", L"0.125"},
        {"the largest bound, drop, flush every hour", true, L"600", L"Drop", L"3600",
         "600000/4096/1/3600", L"600"},
        {"untick: off, the policy and interval kept", false, L"600", L"Drop", L"3600",
         "0/4096/1/3600", L"10"},
        {"a bound typed while unticked is not taken", false, L"junk", L"Drop", L"3600",
         "0/4096/1/3600", L"10"},
        {"on again with a comma", true, L"1,5", L"Drop", L"7", "1500/4096/1/7", L"1.5"},
    };
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        Tick(IDC_KAWRITER_WB_ON, st.on);
        Type(IDC_KAWRITER_WB_SECONDS, st.seconds);
        Choose(IDC_KAWRITER_WB_OVERFLOW, st.overflow);
        Type(IDC_KAWRITER_WB_FLUSH, st.flush);
        ASSERT_EQ(S_OK, m_pPage->Apply()) << Narrow(Text(IDC_KAWRITER_STATUS));
        EXPECT_EQ(S_FALSE, m_pPage->IsPageDirty());
        EXPECT_EQ(st.held, WriteBehindOf(w.WriteBehind));
        // Read after Apply without a new Activate, so the page itself has to rewrite the field: "
        // 0.125 " comes back as "0.125" and "1,5" as "1.5".
        EXPECT_EQ(st.shownSeconds, Text(IDC_KAWRITER_WB_SECONDS));
        EXPECT_EQ(st.on, Ticked(IDC_KAWRITER_WB_ON));
    }
    ASSERT_EQ(S_OK, m_pPage->Deactivate());
    EXPECT_EQ(S_OK, m_pPage->SetObjects(0, nullptr));
    EXPECT_EQ(0u, w.Release());
}

// A bound the filter cannot take is refused in words, the rest of the page
// goes through, the filter keeps its settings and the page stays dirty.
TEST_F(PageTest, RefusedWriteBehindBoundsAreShownInWords) {
    // The values sit just outside what is accepted: 600.001 seconds is 600001 ms, one past the
    // limit, and 0.0005 is half a millisecond. Zero has a message of its own, because writing
    // directly is chosen by unticking the box.
    const struct {
        const char *what;
        const wchar_t *seconds;
        const wchar_t *words;
    } rows[] = {
        {"past 600 seconds", L"600.001", L"a queue of at most 600 seconds"},
        {"no number", L"soon", L"\"soon\" is not a number of seconds"},
        {"finer than a millisecond", L"0.0005", L"is not a number of seconds"},
        {"below zero", L"-1", L"is not a number of seconds"},
        {"zero", L"0", L"untick write-behind"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        Writer w;
        // The flush interval of 2 differs from a new filter's 0, so the later check for "0/0/0/2"
        // would also notice settings that had been reset instead of kept.
        ASSERT_EQ(S_OK, w.WriteBehind->SetWriteBehind(0, 0, KAWRITER_OVERFLOW_BLOCK, 2));
        Attach(w.Filter);
        Activate();
        Type(IDC_KAWRITER_TITLE, L"Kept");
        Tick(IDC_KAWRITER_WB_ON, true);
        Type(IDC_KAWRITER_WB_SECONDS, r.seconds);
        EXPECT_EQ(E_INVALIDARG, m_pPage->Apply());
        EXPECT_EQ(S_OK, m_pPage->IsPageDirty()) << "a refused edit keeps the page dirty";
        const std::wstring status = Text(IDC_KAWRITER_STATUS);
        // Two parts of the status are checked: that the settings as a whole were left alone, and
        // the reason that fits this row.
        EXPECT_NE(std::wstring::npos, status.find(L"write-behind settings were not changed"))
            << Narrow(status);
        EXPECT_NE(std::wstring::npos, status.find(r.words)) << Narrow(status);
        EXPECT_EQ("0/0/0/2", WriteBehindOf(w.WriteBehind)) << "the filter keeps its settings";
        EXPECT_EQ("Kept", Comment(w.Comments, "title")) << "the accepted edit went through";
        ASSERT_EQ(S_OK, m_pPage->Deactivate());
        Activate();
        EXPECT_TRUE(Ticked(IDC_KAWRITER_WB_ON)) << "the edit survives a page switch";
        EXPECT_EQ(r.seconds, Text(IDC_KAWRITER_WB_SECONDS));
        ASSERT_EQ(S_OK, m_pPage->Deactivate());
        EXPECT_EQ(S_OK, m_pPage->SetObjects(0, nullptr));
        EXPECT_EQ(0u, w.Release());
    }
}

TEST_F(PageTest, FormatChangeWhileWritingIsRefusedUntilTheFileIsFinished) {
    const std::wstring path = CTempFile::Path(L"page_open", L".wav");
    CWriterRig rig;
    ASSERT_TRUE(rig.Ok());
    ASSERT_EQ(S_OK, rig.ConnectPcm44k());
    ASSERT_EQ(S_OK, rig.Sink->SetFileName(path.c_str(), nullptr));
    ASSERT_TRUE(SUCCEEDED(rig.Control->Run()));
    // Until data arrives there may be no open file, so a sample is sent before the format is
    // changed. The refusal under test depends on the open output.
    ASSERT_EQ(S_OK, rig.Send(Pattern(4410 * 4 / 10, 1), 0, 1000000)); // the output is open
    Attach(rig.Writer);
    Activate();
    Choose(IDC_KAWRITER_FORMAT, L"MP3");
    // The page is given a valid format here; it is the filter's state that makes Apply fail.
    EXPECT_EQ(E_FAIL, m_pPage->Apply());
    EXPECT_EQ(S_OK, m_pPage->IsPageDirty());
    const std::wstring status = Text(IDC_KAWRITER_STATUS);
    EXPECT_NE(std::wstring::npos, status.find(L"writing a file")) << Narrow(status);
    GUID format = {};
    EXPECT_EQ(S_OK, rig.Audio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(GuidOf(kWav), format)) << "the filter stays on WAV";

    rig.Control->Stop();
    // Stopping is followed by Finalize, which finishes the file. Only then is the format change
    // tried again.
    ASSERT_EQ(S_OK, rig.Audio->Finalize());
    // Nothing is chosen again in between: the page still holds the refused edit and applies it
    // now.
    EXPECT_EQ(S_OK, m_pPage->Apply()) << "the same edit, once the file is finished";
    EXPECT_EQ(S_FALSE, m_pPage->IsPageDirty());
    EXPECT_EQ(L"", Text(IDC_KAWRITER_STATUS));
    EXPECT_EQ(S_OK, rig.Audio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(GuidOf(kMp3), format));

    ASSERT_EQ(S_OK, m_pPage->Deactivate());
    // The page lets the writer go before the rig is torn down, so that both counts can reach 0.
    EXPECT_EQ(S_OK, m_pPage->SetObjects(0, nullptr));
    ULONG writer = 0, source = 0;
    rig.Teardown(&writer, &source);
    EXPECT_EQ(0u, writer);
    EXPECT_EQ(0u, source);
    CTempFile::Remove(path);
}

// WMA settings reach the Windows Media sink at once in WMA mode; the
// scripted runtime beside the program stands in for the real one.
TEST_F(PageTest, WmaBitRateAndVbrModeGoToTheWmaSettings) {
    // Loaded before the filter is made, because a later load by the same bare name gets the module
    // already in the process.
    ASSERT_NE(nullptr, LoadLibraryW(L"wmvcore.dll")) << "the scripted runtime sits beside the test";
    Writer w;
    const std::wstring path = CTempFile::Path(L"page_wma", L".wma");
    ASSERT_EQ(S_OK, w.Sink->SetFileName(path.c_str(), nullptr));
    Attach(w.Filter);
    Activate();
    // The three edits go through one Apply, which must switch the format and hand over the rate
    // and mode together.
    Choose(IDC_KAWRITER_FORMAT, L"Windows Media Audio");
    Type(IDC_KAWRITER_BITRATE, L"128000");
    Choose(IDC_KAWRITER_VBRMODE, L"0:");
    ASSERT_EQ(S_OK, m_pPage->Apply()) << Narrow(Text(IDC_KAWRITER_STATUS));
    GUID format = {};
    EXPECT_EQ(S_OK, w.Audio->GetOutputFormat(&format));
    EXPECT_TRUE(IsEqualGUID(GuidOf(kWma), format));
    DWORD rate = 0, channels = 0, bits = 0;
    // Starts at -1 so that the expected mode 0 can only come from GetAllSettings.
    LONG bitRate = 0, vbrMode = -1;
    w.Settings->GetAllSettings(&rate, &channels, &bits, nullptr, nullptr, &bitRate, nullptr,
                               &vbrMode, nullptr, nullptr);
    EXPECT_EQ(128000, bitRate);
    EXPECT_EQ(0, vbrMode);
    // Not connected: the sample format is the one a connection replaces.
    EXPECT_EQ(44100u, rate);
    EXPECT_EQ(2u, channels);
    EXPECT_EQ(16u, bits);
    ASSERT_EQ(S_OK, m_pPage->Deactivate());
    EXPECT_EQ(S_OK, m_pPage->SetObjects(0, nullptr));
    EXPECT_EQ(0u, w.Release());
    CTempFile::Remove(path);
}

} // namespace
