/*
 * Runs a wizard window whose pixel geometry is computed here, without Qt layouts. The first
 * setVisible(true) calls InitDialog, which lays out the standard sheet, activates page 0, adds the
 * header and records the result as the natural geometry; LayOutForSize later derives places from
 * that record and the size difference. Back and Next ask the active page for a target, which
 * OnPageChanged looks up, activates and gives its header. m_nActivePage selects page, title and
 * default button, while m_nBandHeight decides where a page starts. Finish and a permitted reject
 * both start the host program before the dialog closes.
 */
#include "ui/JxPropertySheet.h"

#include "platform/DesktopServices.h"
#include "ui/DialogUnits.h"
#include "ui/HyperLink.h"
#include "ui/PageInfo.h"
#include "ui/PictureCtrl.h"
#include "ui/TextConversion.h"
#include "ui/WizardPage.h"

#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace {

// Whitespace alone comes back as an empty string, which ShowHelp treats as a missing argument. In
// "  ab " the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1 = 2.
std::string Trimmed(const std::string& str)
{
    const char* pszSpace = " \t\r\n\v\f";
    const size_t nFirst = str.find_first_not_of(pszSpace);
    if (nFirst == std::string::npos)
        return std::string();
    return str.substr(nFirst, str.find_last_not_of(pszSpace) - nFirst + 1);
}

// "::/Pelloquin.htm" names the page "Pelloquin.htm" inside the help file.
std::string TopicPage(const std::string& strTopic)
{
    // Either kind of slash ends the prefix; a topic without one is already a page name.
    const size_t nSlash = strTopic.find_last_of("/\\");
    return nSlash == std::string::npos ? strTopic : strTopic.substr(nSlash + 1);
}

} // namespace

CJxPropertySheet::CJxPropertySheet(const std::string& strCaption, CDesktopServices& desktop, CUserPrompts& prompts,
                                   std::string strModuleFolder, QWidget* pParent)
    : QDialog(pParent), m_pDesktop(&desktop), m_pPrompts(&prompts), m_strModuleFolder(std::move(strModuleFolder))
{
    setWindowTitle(ToQString(strCaption));
    m_pDivider = new QFrame(this);
    m_pDivider->setObjectName(QString::number(IdSheetDivider));
    m_pDivider->setFrameShape(QFrame::HLine);
    m_pDivider->setFrameShadow(QFrame::Sunken);
    // Qt's tab chain follows creation, so Tab visits the buttons in this order, which is also left
    // to right on the sheet.
    m_pBack = AddButton(IdSheetBack, SheetBackText);
    m_pNext = AddButton(IdSheetNext, SheetNextText);
    m_pFinish = AddButton(IdSheetFinish, SheetFinishText);
    m_pCancel = AddButton(IdSheetCancel, SheetCancelText);
    m_pHelp = AddButton(IdSheetHelp, SheetHelpText);

    connect(m_pBack, &QPushButton::clicked, this, [this] { OnPageChanged(false); });
    connect(m_pNext, &QPushButton::clicked, this, [this] { OnPageChanged(true); });
    connect(m_pFinish, &QPushButton::clicked, this, &CJxPropertySheet::OnFinish);
    connect(m_pCancel, &QPushButton::clicked, this, &CJxPropertySheet::reject);
    connect(m_pHelp, &QPushButton::clicked, this, [this] { ShowHelp(m_strModuleFolder, HelpFileName, HelpTopic); });
}

CJxPropertySheet::~CJxPropertySheet()
{
    // The records name the pages, which the window deletes after them.
    m_arrPages.clear();
}

QPushButton* CJxPropertySheet::AddButton(int nId, const char* pszText)
{
    auto* pButton = new QPushButton(QString::fromLatin1(pszText), this);
    pButton->setObjectName(QString::number(nId));
    return pButton;
}

// Geometry and natural size are given to the pages once, in InitDialog, so a page has to be in the
// list before the first showing.
void CJxPropertySheet::AddPage(CWizardPage* pPage, const std::string& strTitle, const std::string& strSubtitle,
                               bool bBand)
{
    if (!pPage)
        return;
    pPage->setParent(this);
    // An explicitly hidden child stays hidden when its parent is shown. Without this, added pages
    // would appear together with the sheet.
    pPage->hide();
    m_arrPages.push_back(std::make_unique<CPageInfo>(pPage, strTitle, strSubtitle, bBand));
}

// Out-of-range indexes are normal input: -1 comes from FindPage, from Back on the first page and
// from m_nActivePage before the first showing. They yield null, which callers test.
CWizardPage* CJxPropertySheet::GetPage(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetPageCount())
        return nullptr;
    return m_arrPages[static_cast<size_t>(nIndex)]->m_pPage;
}

// If two pages share a template id, the lower index wins.
int CJxPropertySheet::FindPage(int nTemplateId) const
{
    for (int i = 0; i < GetPageCount(); ++i) {
        if (GetPage(i)->GetTemplateId() == nTemplateId)
            return i;
    }
    return -1;
}

// Sets all three states from the one value, so a caller passes the full set, not a change to it.
// Flags 1 | 4 = 5 enable Back and Finish and disable Next; 0 disables all three.
void CJxPropertySheet::SetWizardButtons(unsigned nFlags)
{
    m_pBack->setEnabled((nFlags & WizardButtonBack) != 0);
    m_pNext->setEnabled((nFlags & WizardButtonNext) != 0);
    m_pFinish->setEnabled((nFlags & WizardButtonFinish) != 0);
}

void CJxPropertySheet::EnableCancel(bool bEnable)
{
    // The button's enabled state is also the flag reject() tests, so there is no second variable
    // to keep in step.
    m_pCancel->setEnabled(bEnable);
}

void CJxPropertySheet::setVisible(bool bVisible)
{
    // The flag is not cleared again, so hiding and reshowing the sheet keeps its active page and
    // size.
    if (bVisible && !m_bInitialised) {
        m_bInitialised = true;
        InitDialog();
    }
    QDialog::setVisible(bVisible);
}

// Works in dialog units and converts when placing. With a largest page of 280 x 130 the divider is
// at 7 + 130 + 7 = 144, the buttons at 151, and the sheet measures 294 x 172. The header is not
// counted here; InitDialog adds its height.
void CJxPropertySheet::LayOutStandard()
{
    const CDialogUnits units(font());
    int nPageWidth = 0;
    int nPageHeight = 0;
    for (const auto& pInfo : m_arrPages) {
        nPageWidth = std::max(nPageWidth, pInfo->m_pPage->GetTemplateSize().width());
        nPageHeight = std::max(nPageHeight, pInfo->m_pPage->GetTemplateSize().height());
    }
    const QRect rcPage = units.ToPixels(SheetMarginUnits, SheetMarginUnits, nPageWidth, nPageHeight);
    for (const auto& pInfo : m_arrPages)
        pInfo->m_pPage->setGeometry(rcPage);

    const int nDividerTop = SheetMarginUnits + nPageHeight + SheetMarginUnits;
    m_pDivider->setGeometry(rcPage.left(), units.ToPixelsY(nDividerTop), rcPage.width(), HeaderSeparatorHeight);

    // Right-aligned: Back and Next side by side, then Finish, Cancel, Help.
    const int nSheetWidth = SheetMarginUnits + nPageWidth + SheetMarginUnits;
    const int nButtonTop = nDividerTop + SheetMarginUnits;
    // Placed from right to left: on a 294-unit sheet Help lands at 237, Cancel at 183, Finish at
    // 129 and Next at 75. After Next only the button width is subtracted, so Back, at 25, touches
    // it.
    int nLeft = nSheetWidth - SheetMarginUnits - SheetButtonWidthUnits;
    for (QPushButton* pButton : {m_pHelp, m_pCancel, m_pFinish, m_pNext, m_pBack}) {
        units.Place(pButton, nLeft, nButtonTop, SheetButtonWidthUnits, SheetButtonHeightUnits);
        nLeft -= pButton == m_pNext ? SheetButtonWidthUnits : SheetButtonWidthUnits + SheetButtonGapUnits;
    }
    resize(units.ToPixelsX(nSheetWidth), units.ToPixelsY(nButtonTop + SheetButtonHeightUnits + SheetMarginUnits));
}

void CJxPropertySheet::InitDialog()
{
    LayOutStandard();
    // Runs while m_pHeader and m_pBand are still null and places the page by the default band
    // height. UpdateHeader below places it again by the page's own band setting.
    ActivatePage(0);

    m_pHeader = new CPictureCtrl(true, this);
    m_pHeader->setObjectName(QString::number(IdSheetHeader));
    m_pHeader->setGeometry(0, 0, width(), m_nHeaderHeight);
    m_pHeader->setFont(font());
    m_pHeader->SetPicture(static_cast<unsigned>(m_nHeaderPictureId));
    m_pHeader->show();
    m_pBand = new CHyperLink(this);
    m_pBand->setObjectName(QString::number(IdSheetHeader));
    m_pBand->setGeometry(0, m_nHeaderHeight + HeaderSeparatorHeight, width(), m_nBandHeight);
    m_pBand->setFont(font());
    m_pBand->show();

    // Must be read before UpdateHeader, while the default band still counts: 30 + 2 + 40 = 72
    // pixels. The divider and buttons move by this much even if the first page has no band.
    const int nGrowth = GetHeaderHeight();
    for (QWidget* pControl :
         {static_cast<QWidget*>(m_pDivider), static_cast<QWidget*>(m_pBack), static_cast<QWidget*>(m_pNext),
          static_cast<QWidget*>(m_pFinish), static_cast<QWidget*>(m_pCancel), static_cast<QWidget*>(m_pHelp)})
        pControl->move(pControl->x(), pControl->y() + nGrowth);
    resize(width(), height() + nGrowth);

    UpdateHeader();

    // A valid m_sizeNatural switches LayOutForSize on. Until then it returns early, so resizing
    // during the setup above cannot move controls against an incomplete record.
    m_sizeNatural = size();
    m_arrNaturalPlaces.clear();
    for (QWidget* pControl :
         {static_cast<QWidget*>(m_pHeader), static_cast<QWidget*>(m_pBand), static_cast<QWidget*>(m_pDivider),
          static_cast<QWidget*>(m_pBack), static_cast<QWidget*>(m_pNext), static_cast<QWidget*>(m_pFinish),
          static_cast<QWidget*>(m_pCancel), static_cast<QWidget*>(m_pHelp)})
        m_arrNaturalPlaces.emplace_back(pControl, pControl->geometry());
    // LayOutStandard gave the pages one common rectangle, so the first page's size stands for them
    // all.
    if (CWizardPage* pPage = GetPage(0))
        m_sizeNaturalPage = pPage->size();
    for (const auto& pInfo : m_arrPages)
        pInfo->m_pPage->SetNaturalSize(m_sizeNaturalPage);
    // The pages sit higher than the divider moved: that room goes first.
    m_nNaturalSpare = std::max(0, nGrowth - GetHeaderHeight());
    const CDialogUnits units(font());
    // The row of buttons keeps its margin on the left.
    const int nShrinkWidth =
        std::max(0, std::min(units.ToPixelsX(SheetShrinkWidthUnits), m_pBack->x() - units.ToPixelsX(SheetMarginUnits)));
    // Back's position can limit the shrinking: with 280-unit pages it starts at 25, so about 25 -
    // 7 = 18 units of width can go, not the full 40.
    setMinimumSize(m_sizeNatural.width() - nShrinkWidth,
                   m_sizeNatural.height() - m_nNaturalSpare - units.ToPixelsY(SheetShrinkHeightUnits));
    if (const QScreen* pScreen = screen())
        FitToScreen(pScreen->availableGeometry());
}

void CJxPropertySheet::FitToScreen(const QRect& rcAvailable)
{
    if (!m_sizeNatural.isValid())
        return;
    // Before the window is first mapped its frame is not known: the title
    // bar is the part of it that costs room.
    QSize sizeFrame = frameGeometry().size() - size();
    if (sizeFrame.height() <= 0)
        sizeFrame = QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    // The minimum is applied last, so it wins over a screen that is smaller still.
    resize((rcAvailable.size() - sizeFrame).boundedTo(m_sizeNatural).expandedTo(minimumSize()));
    // Called directly because resize() sends no event for an unchanged size and holds the event
    // back while the window is hidden.
    LayOutForSize();
}

// Starts from the recorded places, not the current ones, so repeated resizing cannot add up errors
// and a second run for the same size gives the same result.
void CJxPropertySheet::LayOutForSize()
{
    if (!m_sizeNatural.isValid())
        return;
    const int nDx = width() - m_sizeNatural.width();
    const int nDy = height() - m_sizeNatural.height();
    for (const auto& [pControl, rcNatural] : m_arrNaturalPlaces) {
        // Header and band only widen, the divider widens and follows the bottom edge, and the
        // buttons follow the bottom right corner.
        if (pControl == m_pHeader || pControl == m_pBand)
            pControl->resize(rcNatural.width() + nDx, rcNatural.height());
        else if (pControl == m_pDivider)
            pControl->setGeometry(rcNatural.x(), rcNatural.y() + nDy, rcNatural.width() + nDx, rcNatural.height());
        else
            pControl->move(rcNatural.x() + nDx, rcNatural.y() + nDy);
    }
    // Growth goes to the pages in full, but a reduction uses up the spare room first. If the first
    // page has no band, the spare is 72 - 32 = 40: at nDy = -30 the pages keep their height, at
    // nDy = -50 they lose 10.
    const int nPageDy = nDy >= 0 ? nDy : std::min(0, nDy + m_nNaturalSpare);
    for (const auto& pInfo : m_arrPages) {
        pInfo->m_pPage->resize(m_sizeNaturalPage.width() + nDx, m_sizeNaturalPage.height() + nPageDy);
        pInfo->m_pPage->PlaceControls();
    }
}

void CJxPropertySheet::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    LayOutForSize();
}

// Does not return null: m_pNext stands in when no page is active or the page names no button, so
// callers use the result untested.
QPushButton* CJxPropertySheet::GetDefaultButton() const
{
    const CWizardPage* pPage = GetActivePage();
    QPushButton* pDefault = pPage ? pPage->GetDefaultButton() : nullptr;
    return pDefault ? pDefault : m_pNext;
}

void CJxPropertySheet::keyPressEvent(QKeyEvent* pEvent)
{
    const bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, so that bit is masked out. Enter with Ctrl, Alt
    // or Shift goes to QDialog, as do other keys such as Escape.
    if (!bEnter || (pEvent->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::NoModifier) {
        QDialog::keyPressEvent(pEvent);
        return;
    }
    // The dialog's own choice follows the button that last had the focus,
    // which may be one the page change has since disabled or hidden: Enter
    // belongs to the page shown. A focused button never gets here; it
    // presses itself.
    QPushButton* pDefault = GetDefaultButton();
    // An unusable default button makes Enter do nothing; no other button is tried.
    if (pDefault->isVisible() && pDefault->isEnabled())
        pDefault->click();
    pEvent->accept();
}

void CJxPropertySheet::UpdateHeader()
{
    if (m_nActivePage >= 0 && m_nActivePage < GetPageCount()) {
        const CPageInfo& info = *m_arrPages[static_cast<size_t>(m_nActivePage)];
        if (m_pHeader) {
            m_pHeader->SetTexts(ToQString(info.m_strTitle), ToQString(info.m_strSubtitle));
            m_pHeader->update();
        }
        setWindowTitle(QString::fromLatin1(SheetWindowText));
        // Has to be set before PositionActivePage, which reads it through GetHeaderHeight: the
        // page starts at y = 72 with the band and at 32 without it.
        m_nBandHeight = info.m_bBand ? BandHeight : 0;
        if (m_pBand)
            m_pBand->setVisible(info.m_bBand);
    }
    PositionActivePage();
}

void CJxPropertySheet::PositionActivePage()
{
    if (CWizardPage* pPage = GetActivePage())
        pPage->move(pPage->x(), GetHeaderHeight());
}

// Returns false with the active page unchanged if the index is out of range or the page refuses in
// OnSetActive. The old page is hidden only once the new one has agreed, and a page activated again
// is not hidden at all.
bool CJxPropertySheet::ActivatePage(int nIndex)
{
    CWizardPage* pPage = GetPage(nIndex);
    if (!pPage)
        return false;
    pPage->CreatePage();
    if (!pPage->OnSetActive())
        return false;
    CWizardPage* pOld = GetActivePage();
    m_nActivePage = nIndex;
    if (pOld && pOld != pPage)
        pOld->hide();
    PositionActivePage();
    pPage->show();

    // The focus goes where a keyboard user expects it: the page's first
    // control that takes it.
    for (QWidget* pControl : pPage->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Tests isHidden() because during InitDialog the window is not shown yet: isVisible()
        // would be false for every control and none would get the focus.
        if ((pControl->focusPolicy() & Qt::TabFocus) && pControl->isEnabled() && !pControl->isHidden()) {
            pControl->setFocus();
            break;
        }
    }
    // After the focus moved, so that a button losing it cannot hand the
    // default back to the previous page's.
    GetDefaultButton()->setDefault(true);
    return true;
}

void CJxPropertySheet::OnPageChanged(bool bNext)
{
    CWizardPage* pPage = GetActivePage();
    if (!pPage)
        return;
    const int nTarget = bNext ? pPage->OnWizardNext() : pPage->OnWizardBack();
    // A negative answer is the page's way to stay where it is.
    if (nTarget < 0)
        return;
    // NextPageInOrder means the neighbour by position; another target is a template id. Back on
    // page 0 gives 0 - 1 = -1, for which GetPage returns null and nothing changes.
    const int nIndex = nTarget == NextPageInOrder ? m_nActivePage + (bNext ? 1 : -1) : FindPage(nTarget);
    if (!GetPage(nIndex))
        return;
    // The new page appears in its final place under the new title at once.
    setUpdatesEnabled(false);
    // If the page refuses, m_nActivePage still names the old one and UpdateHeader shows that
    // page's header again.
    ActivatePage(nIndex);
    UpdateHeader();
    setUpdatesEnabled(true);
    update();
    setWindowTitle(QString::fromLatin1(SheetWindowText));
    if (!isActiveWindow()) {
        raise();
        activateWindow();
    }
}

void CJxPropertySheet::OnFinish()
{
    StartHostProgram();
    accept();
}

// QDialog sends Escape and the window's close button here too, so this one test covers all three.
// Returning with the window still visible makes QDialog ignore the close event.
void CJxPropertySheet::reject()
{
    if (!m_pCancel->isEnabled())
        return;
    StartHostProgram();
    QDialog::reject();
}

void CJxPropertySheet::StartHostProgram()
{
    if (m_strModuleFolder.empty())
        return;
    // Joined without a separator, so m_strModuleFolder has to end with one.
    const std::string strProgram = m_strModuleFolder + HostProgramName;
    if (m_pDesktop->IsExecutableFile(strProgram)) {
        m_pDesktop->StartDetached(strProgram, {});
        return;
    }
    // A missing file is not handed on: the opener would only complain.
    const std::string strFile = m_strModuleFolder + HostProgramFile;
    if (m_pDesktop->IsRegularFile(strFile))
        m_pDesktop->OpenWithDesktop(strFile);
}

void CJxPropertySheet::ShowHelp(const std::string& strFolder, const std::string& strFile, const std::string& strTopic)
{
    const std::string strCleanFolder = Trimmed(strFolder);
    const std::string strCleanFile = Trimmed(strFile);
    const std::string strCleanTopic = Trimmed(strTopic);
    if (strCleanFolder.empty() || strCleanFile.empty() || strCleanTopic.empty())
        return;
    const std::string strHelpFile = strCleanFolder + strCleanFile;
    const std::string strPage = strCleanFolder + TopicPage(strCleanTopic);
    const bool bPage = m_pDesktop->IsRegularFile(strPage);
    // The help file takes precedence over the page. An empty result means neither exists, and the
    // box then names the place where the page belongs.
    const std::string strShown = m_pDesktop->IsRegularFile(strHelpFile) ? strHelpFile : bPage ? strPage : std::string();
    if (strShown.empty()) {
        m_pPrompts->ShowFrameworkBox(HelpMissingText + strPage);
        return;
    }
    // Without a viewer the shipped page is what a browser can show.
    if (!m_pDesktop->OpenWithDesktop(strShown))
        m_pPrompts->ShowFrameworkBox(HelpNoViewerText + (bPage ? strPage : strShown));
}

void CJxPropertySheet::paintEvent(QPaintEvent* pEvent)
{
    QDialog::paintEvent(pEvent);
    if (!m_pHeader)
        return;
    // An etched line directly under the header: dark over light.
    QPainter painter(this);
    // With a 30-pixel header the picture fills rows 0 to 29, the lines take rows 30 and 31, and
    // the band starts at 32. The two rows are what HeaderSeparatorHeight reserves.
    const int nRight = m_pHeader->width() - 1;
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, m_nHeaderHeight, nRight, m_nHeaderHeight);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, m_nHeaderHeight + 1, nRight, m_nHeaderHeight + 1);
}
