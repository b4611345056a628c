/*
 * Turns keys pressed in the path box into moves of the folder list and completions of the path.
 * For an editing key, QLineEdit changes the text first and AfterEdit then asks the rules what the
 * new text calls for; Enter goes to OnEnter instead. Moves go through the frame and may rewrite
 * this box, so text() must be read again after one.
 */
#include "folderpicker/FolderEdit.h"

#include "folderpicker/FolderDialogFrame.h"
#include "folderpicker/FolderPathRules.h"

#include <QKeyEvent>

#include <optional>

CFolderEdit::CFolderEdit(CFolderDialogFrame& frame, QWidget* pParent) : QLineEdit(pParent), m_pFrame(&frame)
{
}

void CFolderEdit::keyPressEvent(QKeyEvent* pEvent)
{
    switch (pEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pEvent->accept();
        OnEnter();
        return;
    case Qt::Key_Delete:
        // The base class deletes first, so that the rules judge the remaining text. Completion is
        // off, as it could put back what was just deleted.
        QLineEdit::keyPressEvent(pEvent);
        AfterEdit(false);
        return;
    case Qt::Key_Escape:
        // Kept from the dialog, which would close on it; it inserts nothing
        // but counts as a typed character.
        pEvent->accept();
        AfterEdit(true);
        return;
    case Qt::Key_Backspace:
        QLineEdit::keyPressEvent(pEvent);
        AfterEdit(false);
        return;
    default:
        break;
    }
    // Only a character typed as such is typing: Ctrl+A and the like carry a
    // control character and leave the path alone (a paste or a cut that
    // changed it moves the list, but never completes), and an Alt chord
    // belongs to the dialog's buttons.
    const QString strTyped = pEvent->text();
    const Qt::KeyboardModifiers chord = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!strTyped.isEmpty() && strTyped.front().isPrint() && !(pEvent->modifiers() & chord)) {
        QLineEdit::keyPressEvent(pEvent);
        AfterEdit(true);
        return;
    }
    if (pEvent->modifiers() & Qt::AltModifier) {
        pEvent->ignore();
        return;
    }
    // Arrow keys or a copy leave the text as it was and must not move the list, hence the
    // comparison.
    const QString strBefore = text();
    QLineEdit::keyPressEvent(pEvent);
    if (text() != strBefore)
        AfterEdit(false);
}

void CFolderEdit::OnEnter()
{
    const EnterDecision decision = m_pFrame->GetRules().DecideEnter(text().toStdString(), m_pFrame->GetShownFolder());
    switch (decision.action) {
    case EnterAction::Move:
        m_pFrame->NavigateTo(decision.strText);
        setFocus(Qt::OtherFocusReason);
        return;
    case EnterAction::MoveAndTidy:
        MoveAndTidy(decision.strText);
        return;
    case EnterAction::AskCreate:
        // After a No the typed text stays for correction.
        if (!m_pFrame->GetPrompts().AskYesNo(Question::CreateFolder,
                                             CFolderPathRules::CreateQuestionText(decision.strText)))
            return;
        if (!m_pFrame->CreateFolder(decision.strText)) {
            setFocus(Qt::OtherFocusReason);
            return;
        }
        MoveAndTidy(decision.strText);
        return;
    }
}

void CFolderEdit::AfterEdit(bool bMayComplete)
{
    switch (m_pFrame->GetRules().DecideAfterEdit(text().toStdString(), m_pFrame->GetShownFolder())) {
    case EditAction::Nothing:
        break;
    case EditAction::Move:
        m_pFrame->NavigateTo(text().toStdString());
        break;
    case EditAction::Complete:
        if (bMayComplete)
            Complete();
        break;
    }
    // A move can shift the focus and a question can take it, so it is claimed again whatever the
    // action was.
    setFocus(Qt::OtherFocusReason);
}

void CFolderEdit::Complete()
{
    const QString strText = text();
    // Completes only with the caret at the end and nothing selected. Escape after a completion
    // thus changes nothing: with "il" selected in "/srv/mail" the start is 7 and the size 9.
    const int nSelectionStart = hasSelectedText() ? selectionStart() : cursorPosition();
    if (nSelectionStart != strText.size())
        return;
    const std::optional<std::string> strSuffix =
        m_pFrame->GetRules().CompletionSuffix(strText.toStdString(), m_pFrame->GetShownFolder());
    if (!strSuffix)
        return;
    const QString strAdded = QString::fromStdString(*strSuffix);
    // Typed "/srv/ma" with suffix "il" becomes "/srv/mail" with 2 characters selected from
    // position 7. setText is no key press, so AfterEdit does not run again.
    setText(strText + strAdded);
    setSelection(static_cast<int>(strText.size()), static_cast<int>(strAdded.size()));
}

void CFolderEdit::MoveAndTidy(const std::string& strText)
{
    m_pFrame->NavigateTo(strText);
    // Read again because NavigateTo left either the list's folder or the restored typed text; both
    // get the separator, and end drops any restored selection.
    const std::string strNow = text().toStdString();
    setText(QString::fromStdString(CFolderPathRules::WithTrailingSeparator(strNow)));
    end(false);
    setFocus(Qt::OtherFocusReason);
}
