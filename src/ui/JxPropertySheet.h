// The wizard frame: a dialog that holds the pages one at a time, with a
// divider line and the buttons Back, Next, Finish, Cancel and Help under
// them, laid out as a standard wizard sheet and then changed: a picture
// header across the top shows the active page's title over an etched
// separator, the page sits directly under it, and the window is taller by
// the header's height with the divider and the buttons moved down by it.
// The pages decide where Back and Next lead and which buttons are usable;
// the sheet answers Help, and starts Zarvell again when the wizard is left
// by Finish or Cancel.
//
// Enter presses the active page's default button (Next on the welcome page)
// wherever the focus is, unless the focus is on a button, which Enter then
// presses itself. The window opens at the size the layout gives it and can
// be resized: the pages grow with it (their lists and the tree take the
// room), and on a screen too small for it the window opens smaller, down to
// its minimum. User-interface thread only.
#pragma once

#include "maintenance/UserPrompts.h"
#include "platform/HostProcesses.h"

#include <QDialog>

#include <QRect>
#include <QSize>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CDesktopServices;
class CHyperLink;
class CPageInfo;
class CPictureCtrl;
class CWizardPage;
class QFrame;
class QPushButton;

// Control identifiers of the sheet (also the controls' object names).
inline constexpr int IdSheetBack = 12323;
inline constexpr int IdSheetNext = 12324;
inline constexpr int IdSheetFinish = 12325;
inline constexpr int IdSheetCancel = 2;
inline constexpr int IdSheetHelp = 9;
inline constexpr int IdSheetDivider = 12326;
// The header picture and the band under it carry no identifier of their own.
inline constexpr int IdSheetHeader = 0;

// Which of Back, Next and Finish are usable (the others are disabled).
inline constexpr unsigned WizardButtonBack = 1;
inline constexpr unsigned WizardButtonNext = 2;
inline constexpr unsigned WizardButtonFinish = 4;

inline constexpr const char* SheetCaption = "MailBox Utility";
// The window text after every page change.
inline constexpr const char* SheetWindowText = "Mailbox Utility";
inline constexpr const char* SheetBackText = "< &Back";
inline constexpr const char* SheetNextText = "&Next >";
inline constexpr const char* SheetFinishText = "&Finish";
inline constexpr const char* SheetCancelText = "Cancel";
inline constexpr const char* SheetHelpText = "&Help";

inline constexpr int HeaderPictureId = 138;
inline constexpr int HeaderHeight = 30;
inline constexpr int HeaderSeparatorHeight = 2;
inline constexpr int BandHeight = 40;

// The standard wizard sheet, in dialog units: the pages at a margin from
// the top left, the divider a margin below the largest page, the buttons a
// margin below the divider and a margin above the bottom, right-aligned.
inline constexpr int SheetMarginUnits = 7;
inline constexpr int SheetButtonWidthUnits = 50;
inline constexpr int SheetButtonHeightUnits = 14;
inline constexpr int SheetButtonGapUnits = 4;

// The compiled help file and its topic. Without the help file, the topic's
// page shipped beside the program is opened instead.
inline constexpr const char* HelpFileName = "Helvion.chm";
inline constexpr const char* HelpTopic = "::/Pelloquin.htm";
// Told when Help finds no program to show its page, followed by the page's
// path; and when the page itself is missing, followed by where it belongs.
inline constexpr const char* HelpNoViewerText = "No program to show the help was found.\nThe help page is ";
inline constexpr const char* HelpMissingText = "The help page is missing. It belongs at ";

// How far the window may shrink below the size its layout gives it, in
// dialog units of its font: the tree and lists give up this much width and
// height; the empty room between the pages and the divider goes first.
inline constexpr int SheetShrinkWidthUnits = 40;
inline constexpr int SheetShrinkHeightUnits = 10;

class CJxPropertySheet : public QDialog {
    Q_OBJECT

public:
    // strModuleFolder, ending with the separator, is where Zarvell's program
    // and the help are looked for. prompts tells the user when Help cannot
    // show its page; it must outlive the sheet.
    CJxPropertySheet(const std::string& strCaption, CDesktopServices& desktop, CUserPrompts& prompts,
                     std::string strModuleFolder, QWidget* pParent = nullptr);
    ~CJxPropertySheet() override;

    // Takes the page into the sheet (the sheet's window owns it from now
    // on) with the header texts it shows; a null page is ignored. Pages are
    // added before the sheet is first shown.
    void AddPage(CWizardPage* pPage, const std::string& strTitle, const std::string& strSubtitle, bool bBand);

    int GetPageCount() const { return static_cast<int>(m_arrPages.size()); }
    CWizardPage* GetPage(int nIndex) const;
    // The index of the active page, -1 before the sheet was first shown.
    int GetActiveIndex() const { return m_nActivePage; }
    CWizardPage* GetActivePage() const { return GetPage(m_nActivePage); }

    // Makes the buttons named in nFlags usable and the other two of Back,
    // Next and Finish unusable.
    void SetWizardButtons(unsigned nFlags);
    // Cancel, and with it Escape and closing the window, usable or not.
    void EnableCancel(bool bEnable);

    // Opens strFile of strFolder with the desktop's opener, or, without
    // that file, the page strTopic names shipped in strFolder. Nothing
    // happens when any of the three is empty after trimming. When neither
    // file is there, or the opener cannot be started, a box tells the user
    // where the help page is (or belongs).
    void ShowHelp(const std::string& strFolder, const std::string& strFile, const std::string& strTopic);
    // Starts Zarvell's program from the program's folder; failures are not
    // reported.
    void StartHostProgram();

    // Header, separator and band: where the pages start.
    int GetHeaderHeight() const { return m_nHeaderHeight + HeaderSeparatorHeight + m_nBandHeight; }
    CPictureCtrl* GetHeader() const { return m_pHeader; }
    CHyperLink* GetBand() const { return m_pBand; }

    // The button Enter presses on the active page: its own default button,
    // or Next.
    QPushButton* GetDefaultButton() const;

    // Sizes the window to fit rcAvailable (a screen's free area, frame
    // included): the layout's own size where that fits, else as much as
    // fits, but never below the minimum size. The first showing does this
    // for the screen the window is on.
    void FitToScreen(const QRect& rcAvailable);

    // The first showing lays the sheet out and activates the first page.
    void setVisible(bool bVisible) override;
    // Escape, closing the window and Cancel: only while Cancel is usable.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void InitDialog();
    void LayOutStandard();
    void UpdateHeader();
    void PositionActivePage();
    bool ActivatePage(int nIndex);
    void OnPageChanged(bool bNext);
    void OnFinish();
    int FindPage(int nTemplateId) const;
    QPushButton* AddButton(int nId, const char* pszText);
    // Places everything for the window's current size, from the layout's
    // own geometry and the difference to it.
    void LayOutForSize();

    CDesktopServices* m_pDesktop;
    CUserPrompts* m_pPrompts;
    std::string m_strModuleFolder;
    CPictureCtrl* m_pHeader = nullptr;
    CHyperLink* m_pBand = nullptr;
    QFrame* m_pDivider;
    QPushButton* m_pBack;
    QPushButton* m_pNext;
    QPushButton* m_pFinish;
    QPushButton* m_pCancel;
    QPushButton* m_pHelp;
    int m_nHeaderPictureId = HeaderPictureId;
    int m_nHeaderHeight = HeaderHeight;
    int m_nBandHeight = BandHeight;
    std::vector<std::unique_ptr<CPageInfo>> m_arrPages;
    int m_nActivePage = -1;
    bool m_bInitialised = false;
    // The layout's own geometry, recorded when it was made: the window's
    // size, each sheet control's place, the pages' size, and the room
    // between the pages and the divider that shrinking takes first.
    QSize m_sizeNatural;
    std::vector<std::pair<QWidget*, QRect>> m_arrNaturalPlaces;
    QSize m_sizeNaturalPage;
    int m_nNaturalSpare = 0;
};
