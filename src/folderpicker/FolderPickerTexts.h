// The folder picker's own texts and control names, each written once here
// and used by the dialog, its rules and their tests alike.
#pragma once

// Window title until the caller sets its own.
inline constexpr const char* FolderPickerTitle = "Select Folder";

// Labels, buttons and the names a screen reader announces.
inline constexpr const char* FolderPickerFolderLabel = "Folder:";
inline constexpr const char* FolderPickerFolderName = "Folder";
// Read "Open"; Alt+O presses it.
inline constexpr const char* FolderPickerOpenButton = "&Open";
inline constexpr const char* FolderPickerCancelButton = "Cancel";
inline constexpr const char* FolderPickerLookInLabel = "Look in:";
inline constexpr const char* FolderPickerLookInName = "Look in";
inline constexpr const char* FolderPickerFileTypeLabel = "Files of type:";
inline constexpr const char* FolderPickerFileTypeName = "Files of type";
inline constexpr const char* FolderPickerBackButton = "Back";
inline constexpr const char* FolderPickerUpButton = "Up One Level";
inline constexpr const char* FolderPickerListName = "Folder list";

// Object names: the numeric identifiers the controls are known by, and names
// for the browsing controls that carry none.
inline constexpr const char* FolderPickerFolderLabelId = "1090";
inline constexpr const char* FolderPickerFolderEditId = "181";
inline constexpr const char* FolderPickerOpenButtonId = "182";
inline constexpr const char* FolderPickerCancelButtonId = "2";
inline constexpr const char* FolderPickerLookInId = "lookIn";
inline constexpr const char* FolderPickerFileTypeId = "fileType";
inline constexpr const char* FolderPickerListId = "folderList";
inline constexpr const char* FolderPickerBackId = "back";
inline constexpr const char* FolderPickerUpId = "up";

// The filter list: description and pattern pairs separated by '|'. The
// pattern "." matches no file, so its entry lists folders alone.
inline constexpr const char* FolderPickerFoldersOnlyFilter = "Show Folders Only|.|";
inline constexpr const char* FolderPickerAllFilesFilter = "All Files (*.*)|*.*||";

// Messages. All but the name-length one follow the text the user typed.
inline constexpr const char* FolderPickerNotValidFolder = "\nThis is not a valid folder.";
inline constexpr const char* FolderPickerDriveInvalid = "\nThe drive is invalid.";
inline constexpr const char* FolderPickerFileNotDirectory = "\nThis is a file not a directory.";
inline constexpr const char* FolderPickerCreateQuestion = "\nThis folder does not exist.\n\nDo you want to create it?";
inline constexpr const char* FolderPickerNameTooLong =
    "You cannot create this folder.\nFolder name more than 30 characters is not allowed.";
// Followed by the system's reason as a sentence.
inline constexpr const char* FolderPickerCreateFailed = "\nThe folder could not be created.\n";

// The longest name, in characters, a folder made by the picker may have.
inline constexpr unsigned FolderPickerMaxNewNameLength = 30;
