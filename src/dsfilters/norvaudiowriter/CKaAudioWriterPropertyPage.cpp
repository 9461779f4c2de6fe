// CKaAudioWriterPropertyPage: IPropertyPage, the dialog's controls and the
// Browse button's common file dialog.
#include "dsfilters/norvaudiowriter/CKaAudioWriterPropertyPage.h"

#include "dsbase/CClassFactory.h"
#include "dsfilters/norvaudiowriter/NorvAudioWriterRes.h"

#include <commdlg.h>

#include <new>
#include <vector>

namespace {

const wchar_t kPageTitle[] = L"KA Audio Writer";

// Runs in PageComment order, since ShowFields and ReadControls use one index for this table and
// for m_Fields.Comments. Swapping two entries would store one comment under another's key.
const int kCommentControls[PageComment_Count] = {
    IDC_KAWRITER_TITLE,   IDC_KAWRITER_ARTIST, IDC_KAWRITER_ALBUM, IDC_KAWRITER_YEAR,
    IDC_KAWRITER_COMMENT, IDC_KAWRITER_TRACK,  IDC_KAWRITER_GENRE,
};

// The check boxes of the metadata options.
struct MetadataChoice {
    int control;
    DWORD flag;
};
// A flag without a row here has no check box. ReadControls leaves such bits as the filter reported
// them.
const MetadataChoice kMetadataChoices[] = {
    {IDC_KAWRITER_META_ID3V2, KAWRITER_META_ID3V2},
    {IDC_KAWRITER_META_XING, KAWRITER_META_XING},
    {IDC_KAWRITER_META_NO_ID3V1, KAWRITER_META_NO_ID3V1},
    {IDC_KAWRITER_META_RIFF_INFO, KAWRITER_META_RIFF_INFO},
    {IDC_KAWRITER_META_ID3_CHUNK, KAWRITER_META_ID3_CHUNK},
    {IDC_KAWRITER_META_BEXT, KAWRITER_META_BEXT},
};

// Pairs a stored mode with its list text. The combo box knows only positions, so the mode is
// looked up by position when the controls are read.
struct VbrChoice {
    LONG mode;
    const wchar_t *pName;
};
// Entries are added to the combo box in this order and read back by the same index, so the list
// must not be sorted by the control.
const VbrChoice kVbrModes[] = {
    {0, L"0: constant bit rate"},
    {1, L"1: quality-based VBR"},
    {2, L"2: VBR form, VBR off"},
    {3, L"3: quality-based VBR"},
};

struct OverflowChoice {
    DWORD policy;
    const wchar_t *pName;
};
// Read back by position like the VBR modes. A policy without a row here leaves the box with no
// selection.
const OverflowChoice kOverflowChoices[] = {
    {KAWRITER_OVERFLOW_BLOCK, L"Block: wait"},
    {KAWRITER_OVERFLOW_DROP, L"Drop: silence"},
};

// Returns a control's text, with an extra element for the terminator. The reported length can
// exceed the real one, so the string is built up to the first null rather than from the length.
std::wstring WindowText(HWND hWnd) {
    int cch = GetWindowTextLengthW(hWnd);
    if (cch <= 0)
        return std::wstring();
    std::vector<wchar_t> buffer(static_cast<size_t>(cch) + 1, L'\0');
    GetWindowTextW(hWnd, buffer.data(), cch + 1);
    return std::wstring(buffer.data());
}

} // namespace

CKaAudioWriterPropertyPage::CKaAudioWriterPropertyPage(IUnknown *pUnk)
    : CUnknown(L"KA Audio Writer Property Page", pUnk), m_pSite(nullptr), m_Model(), m_Fields(),
      m_hDlg(nullptr), m_bDirty(false), m_bFilling(false), m_Status() {}

CKaAudioWriterPropertyPage::~CKaAudioWriterPropertyPage() {
    // Covers a host that lets the page go without calling Deactivate. The window holds a plain
    // pointer to this object in DWLP_USER and must not outlive it.
    if (m_hDlg)
        DestroyWindow(m_hDlg);
    if (m_pSite)
        m_pSite->Release();
}

CUnknown *CALLBACK CKaAudioWriterPropertyPage::CreateInstance(IUnknown *pUnk, HRESULT * /*phr*/) {
    return new CKaAudioWriterPropertyPage(pUnk);
}

HRESULT STDMETHODCALLTYPE CKaAudioWriterPropertyPage::NonDelegatingQueryInterface(REFIID riid,
                                                                                  void **ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// --- IPropertyPage --------------------------------------------------------

STDMETHODIMP CKaAudioWriterPropertyPage::SetPageSite(IPropertyPageSite *pPageSite) {
    // A second site is refused until the first has been cleared with a null pointer, so the
    // reference held in m_pSite is not overwritten unreleased.
    if (pPageSite) {
        if (m_pSite)
            return E_UNEXPECTED;
        m_pSite = pPageSite;
        m_pSite->AddRef();
    } else if (m_pSite) {
        m_pSite->Release();
        m_pSite = nullptr;
    }
    return S_OK;
}

// Zero objects is the host's way of asking the page to let go of the filter, and it releases the
// model's interfaces. Any other count attaches the model and loads m_Fields from the filter.
STDMETHODIMP CKaAudioWriterPropertyPage::SetObjects(ULONG cObjects, IUnknown **ppUnk) {
    if (cObjects == 0) {
        m_Model.Detach();
        return S_OK;
    }
    if (!ppUnk || !ppUnk[0])
        return E_POINTER;
    // The page edits one filter: the first object given.
    HRESULT hr = m_Model.Attach(ppUnk[0]);
    if (FAILED(hr))
        return hr;
    // Unsaved edits belonged to the previous object, so the page starts clean before it reads the
    // new one.
    SetDirty(false);
    m_Status.clear();
    hr = m_Model.Read(&m_Fields);
    if (SUCCEEDED(hr) && m_hDlg)
        ShowFields();
    return hr;
}

// Creates the dialog and fills it from m_Fields. When the page is dirty the filter is not read
// again, so edits saved by Deactivate come back when the user returns to the page.
STDMETHODIMP CKaAudioWriterPropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL /*bModal*/) {
    if (!pRect)
        return E_POINTER;
    if (m_hDlg)
        return E_UNEXPECTED;
    // A page that is not dirty shows the filter as it is now.
    if (!m_bDirty && m_Model.Attached()) {
        HRESULT hr = m_Model.Read(&m_Fields);
        if (FAILED(hr))
            return hr;
    }
    HWND hDlg = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(IDD_KAWRITER_PAGE), hWndParent,
                                   DialogProc, reinterpret_cast<LPARAM>(this));
    if (!hDlg)
        return HRESULT_FROM_WIN32(GetLastError());
    // ShowFields, SetStatus and Move all work through m_hDlg, so it has to be set before they run.
    m_hDlg = hDlg;
    ShowFields();
    SetStatus(m_Status);
    Move(pRect);
    return S_OK;
}

STDMETHODIMP CKaAudioWriterPropertyPage::Deactivate() {
    if (!m_hDlg)
        return E_UNEXPECTED;
    // The edits exist only in the controls until now. Copying them to m_Fields lets a later Apply
    // or Activate use them after the window is gone.
    ReadControls();
    HWND hDlg = m_hDlg;
    // Cleared before the window is destroyed, so anything that runs during the destruction already
    // finds the page without a dialog.
    m_hDlg = nullptr;
    DestroyWindow(hDlg);
    return S_OK;
}

STDMETHODIMP CKaAudioWriterPropertyPage::GetPageInfo(PROPPAGEINFO *pPageInfo) {
    if (!pPageInfo)
        return E_POINTER;
    // sizeof on the array counts bytes and includes the terminator, so the copy is a complete
    // string. The host frees it with CoTaskMemFree.
    const size_t cbTitle = sizeof(kPageTitle);
    LPOLESTR pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(cbTitle));
    if (!pszTitle)
        return E_OUTOFMEMORY;
    memcpy(pszTitle, kPageTitle, cbTitle);
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = pszTitle;
    // The dialog's size (260 x 317 dialog units) in pixels of the system font.
    const LONG units = GetDialogBaseUnits();
    // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
    // base height. With base units of 8 by 16 the page measures 520 by 634 pixels.
    pPageInfo->size.cx = MulDiv(260, LOWORD(units), 4);
    pPageInfo->size.cy = MulDiv(317, HIWORD(units), 8);
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CKaAudioWriterPropertyPage::Show(UINT nCmdShow) {
    if (!m_hDlg)
        return E_UNEXPECTED;
    ShowWindow(m_hDlg, static_cast<int>(nCmdShow));
    return S_OK;
}

STDMETHODIMP CKaAudioWriterPropertyPage::Move(LPCRECT pRect) {
    if (!pRect)
        return E_POINTER;
    if (!m_hDlg)
        return E_UNEXPECTED;
    MoveWindow(m_hDlg, pRect->left, pRect->top, pRect->right - pRect->left,
               pRect->bottom - pRect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CKaAudioWriterPropertyPage::IsPageDirty() {
    return m_bDirty ? S_OK : S_FALSE;
}

// Sends m_Fields to the filter through the model. After a refusal the page stays dirty although
// some changes may have been taken; the next Apply compares again and sends what is left.
STDMETHODIMP CKaAudioWriterPropertyPage::Apply() {
    if (!m_Model.Attached())
        return E_UNEXPECTED;
    if (!m_bDirty)
        return S_OK;
    // Without a dialog, m_Fields already holds what Deactivate saved.
    if (m_hDlg)
        ReadControls();
    std::wstring message;
    HRESULT hr = m_Model.Apply(m_Fields, &message);
    if (FAILED(hr)) {
        // The page keeps what the user asked for and says what was refused.
        SetStatus(message);
        return hr;
    }
    SetStatus(std::wstring());
    SetDirty(false);
    CKaAudioWriterPageFields applied;
    // Shows the values as the filter now holds them, which also tidies typed text: a queue length
    // of "2.50" comes back as "2.5".
    if (SUCCEEDED(m_Model.Read(&applied))) {
        m_Fields = applied;
        if (m_hDlg)
            ShowFields();
    }
    return S_OK;
}

STDMETHODIMP CKaAudioWriterPropertyPage::Help(LPCOLESTR /*pszHelpDir*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CKaAudioWriterPropertyPage::TranslateAccelerator(MSG *pMsg) {
    if (!pMsg)
        return E_POINTER;
    // IsDialogMessageW handles Tab, arrow and other dialog keys and tells whether it used the
    // message. S_FALSE leaves the message to the host.
    if (m_hDlg && IsDialogMessageW(m_hDlg, pMsg))
        return S_OK;
    return S_FALSE;
}

// --- The dialog -----------------------------------------------------------

INT_PTR CALLBACK CKaAudioWriterPropertyPage::DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam,
                                                        LPARAM lParam) {
    if (uMsg == WM_INITDIALOG) {
        // Stores the page pointer passed to CreateDialogParamW. Messages that arrive before
        // WM_INITDIALOG find a null pointer here and are left to default handling.
        SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
        return TRUE;
    }
    CKaAudioWriterPropertyPage *pPage =
        reinterpret_cast<CKaAudioWriterPropertyPage *>(GetWindowLongPtrW(hDlg, DWLP_USER));
    if (pPage && uMsg == WM_COMMAND)
        return pPage->OnCommand(LOWORD(wParam), HIWORD(wParam));
    return FALSE;
}

INT_PTR CKaAudioWriterPropertyPage::OnCommand(WORD id, WORD code) {
    // Setting an edit control's text sends EN_CHANGE at once, within the call. Without this test,
    // filling the page from the filter would mark it as edited.
    if (m_bFilling)
        return FALSE;
    if (id == IDC_KAWRITER_BROWSE && code == BN_CLICKED) {
        Browse();
        return TRUE;
    }
    for (const MetadataChoice &choice : kMetadataChoices) {
        if (id == choice.control && code == BN_CLICKED) {
            SetDirty(true);
            return TRUE;
        }
    }
    if (id == IDC_KAWRITER_WB_ON && code == BN_CLICKED) {
        SetDirty(true);
        return TRUE;
    }
    // One rule covers the edit fields and combo boxes. The status field is left out because
    // SetStatus writes to it, and a message is not an edit.
    if ((code == EN_CHANGE || code == CBN_SELCHANGE) && id != IDC_KAWRITER_STATUS) {
        SetDirty(true);
        return TRUE;
    }
    return FALSE;
}

// Copies m_Fields into the controls and needs an existing dialog. It runs again after SetObjects
// and Apply, so each combo box is emptied before it is filled.
void CKaAudioWriterPropertyPage::ShowFields() {
    m_bFilling = true;
    HWND hFormat = GetDlgItem(m_hDlg, IDC_KAWRITER_FORMAT);
    SendMessageW(hFormat, CB_RESETCONTENT, 0, 0);
    int selected = -1;
    const int count = CKaAudioWriterPageModel::FormatCount();
    for (int i = 0; i < count; ++i) {
        SendMessageW(hFormat, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(CKaAudioWriterPageModel::FormatLabelAt(i)));
        // An entry's position equals its registry index, which ReadControls uses to get the format
        // back.
        if (IsEqualGUID(CKaAudioWriterPageModel::FormatAt(i), m_Fields.Format))
            selected = i;
    }
    if (selected < 0) {
        // GUID_NULL after a refused format: shown, never applied.
        SendMessageW(hFormat, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"(no known format)"));
        // The extra entry lands right after the registry's rows, at index FormatCount().
        // ReadControls ignores that index, so m_Fields.Format keeps its value.
        selected = count;
    }
    SendMessageW(hFormat, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);

    SetDlgItemTextW(m_hDlg, IDC_KAWRITER_FILENAME, m_Fields.FileName.c_str());
    for (int i = 0; i < PageComment_Count; ++i)
        SetDlgItemTextW(m_hDlg, kCommentControls[i], m_Fields.Comments[i].c_str());
    SetDlgItemTextW(m_hDlg, IDC_KAWRITER_BITRATE, m_Fields.BitRate.c_str());

    HWND hVbr = GetDlgItem(m_hDlg, IDC_KAWRITER_VBRMODE);
    SendMessageW(hVbr, CB_RESETCONTENT, 0, 0);
    int vbrSelected = -1;
    int index = 0;
    for (const VbrChoice &choice : kVbrModes) {
        SendMessageW(hVbr, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.pName));
        if (choice.mode == m_Fields.VbrMode)
            vbrSelected = index;
        ++index;
    }
    if (vbrSelected < 0) {
        // Another stored mode is shown as it is, and kept unless changed.
        std::wstring other = std::to_wstring(m_Fields.VbrMode) + L": VBR form, VBR off";
        SendMessageW(hVbr, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(other.c_str()));
        // After the loop index equals the number of rows, 4, which is the position of the entry
        // just added. ReadControls accepts 0 to 3 and so leaves the stored mode alone.
        vbrSelected = index;
    }
    SendMessageW(hVbr, CB_SETCURSEL, static_cast<WPARAM>(vbrSelected), 0);

    for (const MetadataChoice &choice : kMetadataChoices) {
        CheckDlgButton(m_hDlg, choice.control,
                       (m_Fields.MetadataFlags & choice.flag) ? BST_CHECKED : BST_UNCHECKED);
        // Without the metadata interface the boxes are greyed, and the model does not send their
        // flags.
        EnableWindow(GetDlgItem(m_hDlg, choice.control), m_Fields.HasMetadata ? TRUE : FALSE);
    }

    CheckDlgButton(m_hDlg, IDC_KAWRITER_WB_ON, m_Fields.WriteBehind ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextW(m_hDlg, IDC_KAWRITER_WB_SECONDS, m_Fields.WriteBehindSeconds.c_str());
    SetDlgItemTextW(m_hDlg, IDC_KAWRITER_WB_FLUSH, m_Fields.FlushSeconds.c_str());
    HWND hOverflow = GetDlgItem(m_hDlg, IDC_KAWRITER_WB_OVERFLOW);
    SendMessageW(hOverflow, CB_RESETCONTENT, 0, 0);
    int overflowSelected = -1;
    index = 0;
    for (const OverflowChoice &choice : kOverflowChoices) {
        SendMessageW(hOverflow, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choice.pName));
        if (choice.policy == m_Fields.Overflow)
            overflowSelected = index;
        ++index;
    }
    // An index of -1 clears the selection, so an unlisted policy shows as blank and ReadControls
    // keeps it.
    SendMessageW(hOverflow, CB_SETCURSEL, static_cast<WPARAM>(overflowSelected), 0);
    m_bFilling = false;
}

// The reverse of ShowFields. Texts are taken as typed and checked later by the model's Apply, so a
// half-finished number is kept and can be shown again.
void CKaAudioWriterPropertyPage::ReadControls() {
    if (!m_hDlg)
        return;
    LRESULT format = SendDlgItemMessageW(m_hDlg, IDC_KAWRITER_FORMAT, CB_GETCURSEL, 0, 0);
    // Rejects both CB_ERR, which is -1, and the entry for an unknown format.
    if (format >= 0 && format < CKaAudioWriterPageModel::FormatCount())
        m_Fields.Format = CKaAudioWriterPageModel::FormatAt(static_cast<int>(format));
    m_Fields.FileName = WindowText(GetDlgItem(m_hDlg, IDC_KAWRITER_FILENAME));
    for (int i = 0; i < PageComment_Count; ++i)
        m_Fields.Comments[i] = WindowText(GetDlgItem(m_hDlg, kCommentControls[i]));
    m_Fields.BitRate = WindowText(GetDlgItem(m_hDlg, IDC_KAWRITER_BITRATE));
    LRESULT vbr = SendDlgItemMessageW(m_hDlg, IDC_KAWRITER_VBRMODE, CB_GETCURSEL, 0, 0);
    const LRESULT vbrCount = static_cast<LRESULT>(sizeof(kVbrModes) / sizeof(kVbrModes[0]));
    if (vbr >= 0 && vbr < vbrCount)
        m_Fields.VbrMode = kVbrModes[vbr].mode;
    // Starts from the flags already held and changes just the bits that have a check box, so other
    // bits return to the filter unchanged.
    DWORD flags = m_Fields.MetadataFlags;
    for (const MetadataChoice &choice : kMetadataChoices) {
        if (IsDlgButtonChecked(m_hDlg, choice.control) == BST_CHECKED)
            flags |= choice.flag;
        else
            flags &= ~choice.flag;
    }
    m_Fields.MetadataFlags = flags;
    m_Fields.WriteBehind = IsDlgButtonChecked(m_hDlg, IDC_KAWRITER_WB_ON) == BST_CHECKED;
    m_Fields.WriteBehindSeconds = WindowText(GetDlgItem(m_hDlg, IDC_KAWRITER_WB_SECONDS));
    m_Fields.FlushSeconds = WindowText(GetDlgItem(m_hDlg, IDC_KAWRITER_WB_FLUSH));
    LRESULT overflow = SendDlgItemMessageW(m_hDlg, IDC_KAWRITER_WB_OVERFLOW, CB_GETCURSEL, 0, 0);
    const LRESULT overflowCount =
        static_cast<LRESULT>(sizeof(kOverflowChoices) / sizeof(kOverflowChoices[0]));
    if (overflow >= 0 && overflow < overflowCount)
        m_Fields.Overflow = kOverflowChoices[overflow].policy;
}

void CKaAudioWriterPropertyPage::SetStatus(const std::wstring &text) {
    // Kept in a member as well as in the control, so Activate can show the last refusal again in a
    // newly created dialog.
    m_Status = text;
    if (m_hDlg)
        SetDlgItemTextW(m_hDlg, IDC_KAWRITER_STATUS, m_Status.c_str());
}

void CKaAudioWriterPropertyPage::SetDirty(bool bDirty) {
    const bool bChanged = bDirty != m_bDirty;
    m_bDirty = bDirty;
    // The site hears of the change from clean to dirty and not of each further keystroke. Becoming
    // clean again is not reported.
    if (bChanged && bDirty && m_pSite)
        m_pSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

void CKaAudioWriterPropertyPage::Browse() {
    wchar_t szFile[MAX_PATH] = {};
    std::wstring current = WindowText(GetDlgItem(m_hDlg, IDC_KAWRITER_FILENAME));
    // szFile starts zeroed and at most 259 characters are copied, so a terminator remains. A
    // longer name is not offered, and the dialog opens with an empty one.
    if (current.size() < MAX_PATH)
        current.copy(szFile, current.size());
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = m_hDlg;
    // Pairs of label and pattern, each ended by a null. The literal's own terminator supplies the
    // second null that closes the list.
    ofn.lpstrFilter = L"Audio files (*.wav;*.mp3;*.wma;*.raw)\0*.wav;*.mp3;*.wma;*.raw\0"
                      L"All files (*.*)\0*.*\0";
    ofn.lpstrFile = szFile;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrTitle = L"Output file";
    // OFN_NOCHANGEDIR keeps the dialog from changing the host process's current directory, on
    // which relative paths depend.
    ofn.Flags =
        OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
    if (GetSaveFileNameW(&ofn))
        SetDlgItemTextW(m_hDlg, IDC_KAWRITER_FILENAME, szFile); // EN_CHANGE marks the page dirty
}
