// What the wizard sheet keeps about each page it holds: the page, and the
// title and subtitle its header shows while the page is active, and whether
// the page asks for the band under the header.
#pragma once

#include <string>
#include <utility>

class CWizardPage;

class CPageInfo {
public:
    CPageInfo(CWizardPage* pPage, std::string strTitle, std::string strSubtitle, bool bBand)
        : m_pPage(pPage), m_strTitle(std::move(strTitle)), m_strSubtitle(std::move(strSubtitle)), m_bBand(bBand)
    {
    }
    virtual ~CPageInfo() = default;

    // Not owned: the page belongs to the sheet's window.
    CWizardPage* m_pPage;
    std::string m_strTitle;
    std::string m_strSubtitle;
    bool m_bBand;
};
