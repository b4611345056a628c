/*
 * Shows one folder in three places, the list, the "Look in" box and the path box, and keeps them
 * in step. Moves by the user go through MoveTo, which checks the target and records the folder
 * being left, and then ShowFolder, which updates the controls. Back calls ShowFolder directly, so
 * that its own step is not recorded. The shared state is m_strFolder, which is also the dialog's
 * answer, and m_arrHistory. BuildControls must come first, since the other methods use the widgets
 * it creates.
 */
#include "folderpicker/FolderDialog.h"

#include "folderpicker/FolderDialogFrame.h"
#include "folderpicker/FolderEdit.h"
#include "folderpicker/FolderFilterList.h"
#include "folderpicker/FolderPathRules.h"
#include "folderpicker/FolderPickerTexts.h"

#include <QComboBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>

namespace {

// Paths are held as UTF-8 in std::string and converted only at the Qt boundary; toStdString is the
// way back.
QString ToQt(const std::string& strText)
{
    return QString::fromStdString(strText);
}

// The buddy receives the focus when a mnemonic in the label's text is pressed. The parent owns the
// label.
QLabel* MakeLabel(const char* pszText, QWidget* pBuddy, QWidget* pParent)
{
    auto* pLabel = new QLabel(QString::fromUtf8(pszText), pParent);
    pLabel->setBuddy(pBuddy);
    return pLabel;
}

// A tool button shows only its icon by default, so the text is repeated as tooltip and as the name
// read by assistive tools.
QToolButton* MakeToolButton(const char* pszName, const char* pszText, QStyle::StandardPixmap icon, QWidget* pParent)
{
    auto* pButton = new QToolButton(pParent);
    pButton->setObjectName(pszName);
    pButton->setText(QString::fromUtf8(pszText));
    pButton->setToolTip(QString::fromUtf8(pszText));
    pButton->setAccessibleName(QString::fromUtf8(pszText));
    pButton->setIcon(pParent->style()->standardIcon(icon));
    return pButton;
}

} // namespace

// Members are built in the order the class declares them: the rules must stay declared before the
// frame, which is given a reference to them. The frame merely stores the address of this still
// unfinished dialog.
CFolderDialog::CFolderDialog(const std::string& strInitialFolder, const std::optional<std::string>& strExtraFilter,
                             CUserPrompts& prompts, QWidget* pParent, CEnv* pEnv)
    : QDialog(pParent),
      m_pRules(std::make_unique<CFolderPathRules>(pEnv)),
      m_pFilters(std::make_unique<CFolderFilterList>(strExtraFilter)),
      m_pFrame(std::make_unique<CFolderDialogFrame>(*this, *m_pRules, prompts)),
      m_pIconProvider(std::make_unique<QFileIconProvider>())
{
    setWindowTitle(QString::fromUtf8(FolderPickerTitle));
    BuildControls();
    // The type box was filled before its signal was connected, so the first filter has to be
    // applied by hand.
    ApplyFilter(0);

    // An empty result means no usable folder was found; the fallbacks are the home folder, then
    // the root.
    std::string strStart = m_pRules->StartingFolder(strInitialFolder);
    if (strStart.empty())
        strStart = m_pRules->StartingFolder(QDir::homePath().toStdString());
    // Shown without MoveTo, so the history starts empty and Back starts disabled.
    ShowFolder(strStart.empty() ? CFolderPathRules::RootFolder() : strStart);
}

// A deleted child leaves its parent's child list, so the base class does not delete the model a
// second time.
CFolderDialog::~CFolderDialog()
{
    // The model's reader thread asks the icon provider for icons until the
    // model is gone; the provider, a member, goes before the children.
    delete m_pModel;
}

void CFolderDialog::SetTitle(const std::string& strTitle)
{
    setWindowTitle(ToQt(strTitle));
}

// exec runs its own event loop until accept or reject; Cancel and closing the window both end in
// false.
bool CFolderDialog::ShowModal()
{
    return exec() == QDialog::Accepted;
}

void CFolderDialog::setVisible(bool bVisible)
{
    QDialog::setVisible(bVisible);
    // Showing a dialog hands its focus widget a focus-in as if tabbed into,
    // which would select the whole text.
    if (bVisible)
        m_pEdit->end(false);
}

bool CFolderDialog::MoveToFolder(const std::string& strPath)
{
    return MoveTo(strPath, false);
}

bool CFolderDialog::MoveTo(const std::string& strPath, bool bFromList)
{
    // Refused before anything is touched, so a failed move leaves list, box and history alone.
    if (!m_pRules->IsExistingFolder(strPath))
        return false;
    // The stored folder ends with a separator, so it is normalised before the comparison; going to
    // the folder already shown then adds no history entry. The entry is pushed before ShowFolder,
    // which enables Back according to the history.
    const std::string strShown = CFolderPathRules::Resolve(m_strFolder, std::string());
    if (strShown != strPath)
        m_arrHistory.push_back(strShown);
    ShowFolder(strPath);
    if (bFromList) {
        // Browsing with the keyboard goes on in the list.
        m_pList->setFocus(Qt::OtherFocusReason);
        // ShowFolder clears the selection but not the current item, which could still be an entry
        // of the folder just left, and Enter acts on the current item. The first row is then tried
        // at once, for a folder whose entries are already loaded; otherwise directoryLoaded does
        // it later.
        m_pList->setCurrentIndex(QModelIndex());
        m_bFocusFirstRow = true;
        FocusFirstRow();
    }
    return true;
}

// The request is dropped only once a row has been found, so a call that comes before the entries
// are loaded leaves it pending, and later loads do not move the row the user has reached.
void CFolderDialog::FocusFirstRow()
{
    const QModelIndex first = m_pModel->index(0, 0, m_pList->rootIndex());
    if (!m_bFocusFirstRow || !first.isValid())
        return;
    m_bFocusFirstRow = false;
    m_pList->setCurrentIndex(first);
}

void CFolderDialog::BuildControls()
{
    m_pModel = new QFileSystemModel(this);
    // A read-only model refuses renames and deletions made through the list.
    m_pModel->setReadOnly(true);
    // The style's folder and file icons, as every file dialog shows them.
    m_pModel->setIconProvider(m_pIconProvider.get());
    // Files a filter leaves out are hidden, not shown greyed.
    m_pModel->setNameFilterDisables(false);

    m_pLookIn = new QComboBox(this);
    m_pLookIn->setObjectName(FolderPickerLookInId);
    m_pLookIn->setAccessibleName(QString::fromUtf8(FolderPickerLookInName));
    m_pBack = MakeToolButton(FolderPickerBackId, FolderPickerBackButton, QStyle::SP_ArrowBack, this);
    m_pUp = MakeToolButton(FolderPickerUpId, FolderPickerUpButton, QStyle::SP_FileDialogToParent, this);

    m_pList = new QListView(this);
    m_pList->setObjectName(FolderPickerListId);
    m_pList->setAccessibleName(QString::fromUtf8(FolderPickerListName));
    m_pList->setModel(m_pModel);
    m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Entries run down and continue in a new column to the right; Adjust lays them out again when
    // the dialog is resized.
    m_pList->setFlow(QListView::TopToBottom);
    m_pList->setWrapping(true);
    m_pList->setResizeMode(QListView::Adjust);
    // The filter sees a key before the list does, which is what lets eventFilter withhold it.
    m_pList->installEventFilter(this);

    m_pEdit = new CFolderEdit(*m_pFrame, this);
    m_pEdit->setObjectName(FolderPickerFolderEditId);
    m_pEdit->setAccessibleName(QString::fromUtf8(FolderPickerFolderName));

    m_pOpen = new QPushButton(QString::fromUtf8(FolderPickerOpenButton), this);
    m_pOpen->setObjectName(FolderPickerOpenButtonId);
    m_pOpen->setDefault(true);

    m_pFileType = new QComboBox(this);
    m_pFileType->setObjectName(FolderPickerFileTypeId);
    m_pFileType->setAccessibleName(QString::fromUtf8(FolderPickerFileTypeName));
    // Added in filter order, because ApplyFilter uses the box's index as the index into the
    // filters.
    for (const FolderFilter& filter : m_pFilters->GetFilters())
        m_pFileType->addItem(ToQt(filter.strDescription));

    m_pCancel = new QPushButton(QString::fromUtf8(FolderPickerCancelButton), this);
    m_pCancel->setObjectName(FolderPickerCancelButtonId);
    m_pCancel->setAccessibleName(QString::fromUtf8(FolderPickerCancelButton));

    m_pFolderLabel = MakeLabel(FolderPickerFolderLabel, m_pEdit, this);
    m_pFolderLabel->setObjectName(FolderPickerFolderLabelId);

    auto* pNavigation = new QHBoxLayout;
    pNavigation->addWidget(m_pBack);
    pNavigation->addWidget(m_pUp);
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(MakeLabel(FolderPickerLookInLabel, m_pLookIn, this), 0, 0);
    pGrid->addWidget(m_pLookIn, 0, 1);
    pGrid->addLayout(pNavigation, 0, 2);
    pGrid->addWidget(m_pList, 1, 0, 1, 3);
    pGrid->addWidget(m_pFolderLabel, 2, 0);
    pGrid->addWidget(m_pEdit, 2, 1);
    pGrid->addWidget(m_pOpen, 2, 2);
    pGrid->addWidget(MakeLabel(FolderPickerFileTypeLabel, m_pFileType, this), 3, 0);
    pGrid->addWidget(m_pFileType, 3, 1);
    pGrid->addWidget(m_pCancel, 3, 2);
    pGrid->setColumnStretch(1, 1);
    pGrid->setRowStretch(1, 1);
    resize(560, 380);

    // Each call places its second widget right after its first, so the pairs must run in sequence.
    // Cancel comes before the type box here, unlike in the grid.
    QWidget::setTabOrder(m_pLookIn, m_pBack);
    QWidget::setTabOrder(m_pBack, m_pUp);
    QWidget::setTabOrder(m_pUp, m_pList);
    QWidget::setTabOrder(m_pList, m_pEdit);
    QWidget::setTabOrder(m_pEdit, m_pOpen);
    QWidget::setTabOrder(m_pOpen, m_pCancel);
    QWidget::setTabOrder(m_pCancel, m_pFileType);

    // activated is sent for a choice by the user, not for changes made by code, so refilling the
    // box in ShowFolder starts no move.
    connect(m_pLookIn, &QComboBox::activated, this,
            [this](int nIndex) { MoveToFolder(m_pLookIn->itemData(nIndex).toString().toStdString()); });
    connect(m_pBack, &QToolButton::clicked, this, &CFolderDialog::OnBack);
    connect(m_pUp, &QToolButton::clicked, this, &CFolderDialog::OnUp);
    connect(m_pList, &QListView::activated, this, &CFolderDialog::OnItemActivated);
    // A folder's entries are read in the background: the first row can take
    // the keyboard only once they are there.
    connect(m_pModel, &QFileSystemModel::directoryLoaded, this, [this] { FocusFirstRow(); });
    connect(m_pFileType, &QComboBox::currentIndexChanged, this, &CFolderDialog::ApplyFilter);
    connect(m_pOpen, &QPushButton::clicked, this, [this] { m_pFrame->OnOpen(); });
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CFolderDialog::ApplyFilter(int nIndex)
{
    const std::vector<FolderFilter>& arrFilters = m_pFilters->GetFilters();
    // The index is -1 when the box has no entry; the present filter then stays.
    if (nIndex < 0 || static_cast<size_t>(nIndex) >= arrFilters.size())
        return;
    // AllDirs exempts folders from the name patterns: with "*.txt" every folder can still be
    // entered.
    QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot;
    QStringList arrPatterns;
    for (const std::string& strPattern : arrFilters[static_cast<size_t>(nIndex)].arrPatterns)
        arrPatterns << ToQt(strPattern);
    // No patterns means folders only. The Files flag must stay off then, since an empty pattern
    // list would let all files through.
    if (!arrPatterns.isEmpty())
        filters |= QDir::Files;
    m_pModel->setFilter(filters);
    m_pModel->setNameFilters(arrPatterns);
}

void CFolderDialog::ShowFolder(const std::string& strPath)
{
    m_pList->setRootIndex(m_pModel->setRootPath(ToQt(strPath)));
    m_pList->clearSelection();
    {
        // Clearing and refilling the box is no choice by the user, so its change signals are held
        // back until the block ends.
        const QSignalBlocker blocker(m_pLookIn);
        m_pLookIn->clear();
        for (const std::string& strFolder : CFolderPathRules::FolderChain(strPath))
            m_pLookIn->addItem(ToQt(strFolder), ToQt(strFolder));
        // Selects the last entry, the innermost folder of the chain: with three folders that is
        // index 2.
        m_pLookIn->setCurrentIndex(m_pLookIn->count() - 1);
    }
    // A folder that is its own parent is the top, where Up has nowhere to go.
    m_pUp->setEnabled(CFolderPathRules::ParentFolder(strPath) != strPath);
    m_pBack->setEnabled(!m_arrHistory.empty());

    // With the separator in place the user can type the next part straight away: "/srv/mail" is
    // shown as "/srv/mail/".
    m_strFolder = CFolderPathRules::WithTrailingSeparator(strPath);
    m_pEdit->setText(ToQt(m_strFolder));
    m_pEdit->end(false);
    // Focus goes to the path box on each change of folder; MoveTo takes it back to the list for
    // moves made there.
    m_pEdit->setFocus(Qt::OtherFocusReason);
}

bool CFolderDialog::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The list hands Enter on to the dialog after activating the item, and
    // the dialog would press Open with it: Enter on a folder must only go
    // into that folder, and on a file do nothing. Backspace goes up, as in
    // every file browser.
    if (pWatched == m_pList && pEvent->type() == QEvent::KeyPress) {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        const int nKey = pKey->key();
        if (nKey == Qt::Key_Return || nKey == Qt::Key_Enter) {
            if (m_pList->currentIndex().isValid())
                OnItemActivated(m_pList->currentIndex());
            // Swallowed even without a current item, so Open is not pressed. The list does not see
            // the key either and cannot activate the item a second time.
            return true;
        }
        // At the top the parent is the folder itself, so the move shows it again and records
        // nothing.
        if (nKey == Qt::Key_Backspace && pKey->modifiers() == Qt::NoModifier) {
            MoveTo(CFolderPathRules::ParentFolder(m_strFolder), true);
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CFolderDialog::OnItemActivated(const QModelIndex& index)
{
    // A file is never an answer: activating one leaves everything as it is.
    if (m_pModel->isDir(index))
        MoveTo(CFolderPathRules::Resolve(m_pModel->filePath(index).toStdString(), std::string()), true);
}

void CFolderDialog::OnBack()
{
    // Folders that have vanished since are dropped on the way. With history /a, /b and /b deleted,
    // /b is popped and skipped, /a is shown, and ShowFolder disables Back because the history is
    // now empty.
    while (!m_arrHistory.empty()) {
        const std::string strPrevious = m_arrHistory.back();
        m_arrHistory.pop_back();
        if (m_pRules->IsExistingFolder(strPrevious)) {
            ShowFolder(strPrevious);
            return;
        }
    }
    // Reached when no recorded folder exists any more; the list stays where it is.
    m_pBack->setEnabled(false);
}

// The folder left is recorded, so Back returns to it, and the focus ends in the path box.
void CFolderDialog::OnUp()
{
    MoveToFolder(CFolderPathRules::ParentFolder(m_strFolder));
}
