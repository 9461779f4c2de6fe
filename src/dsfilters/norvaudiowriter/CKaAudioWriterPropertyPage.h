// CKaAudioWriterPropertyPage: the filter's property page, a dialog from the
// module's resources behind IPropertyPage.
#pragma once

#include <windows.h>

#include <ocidl.h>

#include "dsbase/CUnknown.h"
#include "dsfilters/norvaudiowriter/CKaAudioWriterPageModel.h"

// The page shows the output format, the file name, the comments and the WMA
// bit rate and VBR mode of one writer filter. What it edits goes to the
// filter only through Apply, and only through the filter's public
// interfaces (CKaAudioWriterPageModel); a change the filter refuses is
// written into the page's status line and the page stays dirty. The values
// being edited survive Deactivate, so a frame that switches pages does not
// lose them. All calls come on the frame's thread, which owns the dialog:
// the page has no lock.
class CKaAudioWriterPropertyPage : public CUnknown, public IPropertyPage {
public:
    static CUnknown *CALLBACK CreateInstance(IUnknown *pUnk, HRESULT *phr);

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite *pPageSite) override;
    STDMETHODIMP Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO *pPageInfo) override;
    STDMETHODIMP SetObjects(ULONG cObjects, IUnknown **ppUnk) override;
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT pRect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR pszHelpDir) override;
    STDMETHODIMP TranslateAccelerator(MSG *pMsg) override;

private:
    explicit CKaAudioWriterPropertyPage(IUnknown *pUnk);
    ~CKaAudioWriterPropertyPage() override;

    static INT_PTR CALLBACK DialogProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
    INT_PTR OnCommand(WORD id, WORD code);
    void ShowFields();
    void ReadControls();
    void SetStatus(const std::wstring &text);
    void SetDirty(bool bDirty);
    void Browse();

    IPropertyPageSite *m_pSite;
    CKaAudioWriterPageModel m_Model;
    CKaAudioWriterPageFields m_Fields; // what the page shows and edits
    HWND m_hDlg;
    bool m_bDirty;
    bool m_bFilling; // the page is writing its controls: no edit by the user
    std::wstring m_Status;
};
