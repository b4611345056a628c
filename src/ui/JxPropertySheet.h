// The wizard frame: a dialog that holds the pages one at a time, with a
// divider line and the buttons Back, Next, Finish, Cancel and Help under
// them, laid out as a standard wizard sheet and then changed: a picture
// header across the top shows the active page's title over an etched
// separator, the page sits directly under it, and the window is taller by
// the header's height with the divider and the buttons moved down by it.
// The pages decide where Back and Next lead and which buttons are usable;
// the sheet answers Help, and starts Zarvell again when the wizard is left
// by Finish or Cancel. User-interface thread only.
#pragma once

#include "platform/HostProcesses.h"

#include <QDialog>

#include <memory>
#include <string>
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

class CJxPropertySheet : public QDialog {
    Q_OBJECT

public:
    // strModuleFolder, ending with the separator, is where Zarvell's program
    // and the help are looked for.
    CJxPropertySheet(const std::string& strCaption, CDesktopServices& desktop, std::string strModuleFolder,
                     QWidget* pParent = nullptr);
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
    // happens when any of the three is empty after trimming; a failing
    // opener is not reported.
    void ShowHelp(const std::string& strFolder, const std::string& strFile, const std::string& strTopic);
    // Starts Zarvell's program from the program's folder; failures are not
    // reported.
    void StartHostProgram();

    // Header, separator and band: where the pages start.
    int GetHeaderHeight() const { return m_nHeaderHeight + HeaderSeparatorHeight + m_nBandHeight; }
    CPictureCtrl* GetHeader() const { return m_pHeader; }
    CHyperLink* GetBand() const { return m_pBand; }

    // The first showing lays the sheet out and activates the first page.
    void setVisible(bool bVisible) override;
    // Escape, closing the window and Cancel: only while Cancel is usable.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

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

    CDesktopServices* m_pDesktop;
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
};
