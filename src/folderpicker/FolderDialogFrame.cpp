/*
 * Carries out what the path rules decide about the typed text. Open's text goes to DecideOpen, and
 * its verdict leads to a message, a question with a possible creation, or acceptance. Each run of
 * OnOpen ends either in Accept, which moves the list and closes the dialog, or in Stop, which
 * keeps it open. The shown folder is read from the dialog each time and not stored here.
 */
#include "folderpicker/FolderDialogFrame.h"

#include "folderpicker/FolderDialog.h"
#include "folderpicker/FolderEdit.h"
#include "folderpicker/FolderPathRules.h"
#include "folderpicker/FolderPickerTexts.h"

CFolderDialogFrame::CFolderDialogFrame(CFolderDialog& dialog, const CFolderPathRules& rules, CUserPrompts& prompts)
    : m_pDialog(&dialog), m_pRules(&rules), m_pPrompts(&prompts)
{
}

void CFolderDialogFrame::OnOpen()
{
    const OpenDecision decision =
        m_pRules->DecideOpen(m_pDialog->GetFolderEdit()->text().toStdString(), GetShownFolder());
    switch (decision.verdict) {
    case OpenVerdict::Accept:
        Accept(decision.strText);
        return;
    case OpenVerdict::AskCreate:
        // The order matters: nothing is checked before the Yes, and nothing is created under a
        // refused name. The last two steps show their own message on failure, so falling through
        // to Stop needs none.
        if (m_pPrompts->AskYesNo(Question::CreateFolder, CFolderPathRules::MessageText(decision)) &&
            CheckNewFolderName(decision.strText) && CreateFolder(decision.strText)) {
            Accept(decision.strText);
            return;
        }
        break;
    case OpenVerdict::NotValidFolder:
    case OpenVerdict::DriveInvalid:
    case OpenVerdict::FileNotDirectory:
        m_pPrompts->ShowSystemBox(CFolderPathRules::MessageText(decision));
        break;
    }
    Stop();
}

void CFolderDialogFrame::NavigateTo(const std::string& strText)
{
    CFolderEdit* pEdit = m_pDialog->GetFolderEdit();
    // Saved first, because a successful move overwrites the box's text and selection.
    const QString strTyped = pEdit->text();
    const bool bSelection = pEdit->hasSelectedText();
    // Without a selection the caret position stands in with length 0, which setSelection later
    // turns back into a plain caret.
    const int nSelectionStart = bSelection ? pEdit->selectionStart() : pEdit->cursorPosition();
    const int nSelectionLength = bSelection ? static_cast<int>(pEdit->selectedText().size()) : 0;

    m_pDialog->MoveToFolder(CFolderPathRules::Resolve(strText, GetShownFolder()));

    if (CFolderPathRules::LandedWhereTyped(strTyped.toStdString(), pEdit->text().toStdString())) {
        pEdit->end(false);
    } else {
        pEdit->setText(strTyped);
        pEdit->setSelection(nSelectionStart, nSelectionLength);
    }
}

bool CFolderDialogFrame::CheckNewFolderName(const std::string& strText)
{
    if (CFolderPathRules::IsNewFolderNameAllowed(strText))
        return true;
    m_pPrompts->ShowSystemBox(FolderPickerNameTooLong);
    return false;
}

bool CFolderDialogFrame::CreateFolder(const std::string& strText)
{
    const CStatus status = m_pRules->CreateFolder(CFolderPathRules::Resolve(strText, GetShownFolder()));
    if (status.IsOk())
        return true;
    m_pPrompts->ShowSystemBox(CFolderPathRules::CreateFailedText(strText, status));
    return false;
}

const std::string& CFolderDialogFrame::GetShownFolder() const
{
    return m_pDialog->GetFolder();
}

void CFolderDialogFrame::Accept(const std::string& strText)
{
    // The result is the folder the list shows: when the text cannot be shown
    // the dialog still closes on the folder it was last in.
    NavigateTo(strText);
    m_pDialog->accept();
}

void CFolderDialogFrame::Stop()
{
    m_pDialog->GetFolderEdit()->setFocus(Qt::OtherFocusReason);
}
