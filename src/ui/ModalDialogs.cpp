/*
 * Shows the application's message boxes and its file and folder choosers, each modal over the
 * window Owner() finds. A cancelled chooser returns false and leaves the caller's output
 * untouched. ChooseFiles and BrowseForFolder share m_strLastFolder, which begins as the current
 * directory, so each opens where the last successful choice was made; ChooseFolder takes its
 * starting folder from the caller.
 */
#include "ui/ModalDialogs.h"

#include "folderpicker/FolderDialog.h"
#include "ui/TextConversion.h"
#include "ui/WizardApp.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

QWidget* Owner()
{
    // A modal dialog comes first, so that a box raised from within it belongs to it. With no
    // active window either, the result is null and the box has no parent.
    QWidget* pOwner = QApplication::activeModalWidget();
    return pOwner ? pOwner : QApplication::activeWindow();
}

QMessageBox::StandardButton ShowBox(QMessageBox::Icon icon, const char* pszCaption, const std::string& strText,
                                    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, QString::fromLatin1(pszCaption), ToQString(strText), buttons, Owner());
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

CModalDialogs::CModalDialogs(CEnv* pEnv) : m_pEnv(pEnv), m_strLastFolder(QDir::currentPath())
{
}

void CModalDialogs::ShowFrameworkBox(const std::string& strText)
{
    ShowBox(QMessageBox::Warning, ApplicationTitle, strText, QMessageBox::Ok);
}

bool CModalDialogs::AskYesNo(Question, const std::string& strText)
{
    // Escape or closing the box counts as No, so only a pressed Yes returns true.
    return ShowBox(QMessageBox::NoIcon, SystemBoxCaption, strText, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void CModalDialogs::ShowSystemBox(const std::string& strText)
{
    ShowBox(QMessageBox::NoIcon, SystemBoxCaption, strText, QMessageBox::Ok);
}

bool CModalDialogs::ChooseFolder(const std::string& strTitle, const std::string& strInitialFolder,
                                 std::string* pstrFolder)
{
    // Folders only: no extra "Files of type" entries.
    CFolderDialog dialog(strInitialFolder, std::string(), *this, Owner(), m_pEnv);
    dialog.SetTitle(strTitle);
    if (!dialog.ShowModal())
        return false;
    *pstrFolder = dialog.GetFolder();
    return true;
}

bool CModalDialogs::ChooseFiles(const std::string& strFilter, std::vector<std::string>* pParts)
{
    const QStringList arrChosen =
        QFileDialog::getOpenFileNames(Owner(), QString(), m_strLastFolder, ToNameFilters(strFilter));
    if (arrChosen.isEmpty())
        return false;
    pParts->clear();
    // One file gives one full path. Several give the folder and then bare names, so the list has 1
    // entry or at least 3: /a/x.dat and /a/y.dat become "/a", "x.dat", "y.dat".
    if (arrChosen.size() == 1) {
        const QFileInfo info(arrChosen.front());
        m_strLastFolder = info.absolutePath();
        pParts->push_back(ToBytes(info.absoluteFilePath()));
        return true;
    }
    // Every name of one selection lies in one folder.
    m_strLastFolder = QFileInfo(arrChosen.front()).absolutePath();
    pParts->push_back(ToBytes(m_strLastFolder));
    for (const QString& strPath : arrChosen)
        pParts->push_back(ToBytes(QFileInfo(strPath).fileName()));
    return true;
}

bool CModalDialogs::BrowseForFolder(const std::string& strTitle, std::string* pstrFolder)
{
    const QString strChosen = QFileDialog::getExistingDirectory(Owner(), ToQString(strTitle), m_strLastFolder);
    if (strChosen.isEmpty())
        return false;
    // The files wanted next are usually in the folder just named.
    m_strLastFolder = QDir::cleanPath(strChosen);
    *pstrFolder = ToBytes(m_strLastFolder);
    return true;
}

// Turns pairs of description and pattern, separated by bars, into Qt's filter list. "A
// (*.a)|*.a|B|*.b||" becomes "A (*.a);;B (*.b)": the first description already shows its pattern,
// the second gets it appended, and the empty pair ends the loop. An unpaired last part is dropped.
QString CModalDialogs::ToNameFilters(const std::string& strFilter)
{
    const QStringList arrParts = ToQString(strFilter).split(QLatin1Char('|'));
    QStringList arrFilters;
    for (qsizetype i = 0; i + 1 < arrParts.size(); i += 2) {
        const QString& strDescription = arrParts[i];
        const QString& strPattern = arrParts[i + 1];
        if (strDescription.isEmpty() || strPattern.isEmpty())
            break;
        const QString strShown = QLatin1Char('(') + strPattern + QLatin1Char(')');
        arrFilters.push_back(strDescription.contains(strShown) ? strDescription
                                                               : strDescription + QLatin1Char(' ') + strShown);
    }
    return arrFilters.join(QStringLiteral(";;"));
}
