#include "folderBrowse.h"

#include "QtPrompter.h"

#include <QDir>
#include <QStandardPaths>
#include <QWidget>

namespace korvid {

TBrowseForFolder::TBrowseForFolder(QObject* parent)
    : QObject(parent), Caption(QStringLiteral("Select Folder")),
      StatusText(QStringLiteral("Plase select folder")),
      // The home folder stands for the system drive's root: it is where a user may write.
      FolderName(QDir::homePath() + QLatin1Char('/')) {}

TBrowseForFolder::~TBrowseForFolder() = default;

QString TBrowseForFolder::RootFolder(TBrowseLocation location) {
    auto standard = [](QStandardPaths::StandardLocation l) {
        return QStandardPaths::writableLocation(l);
    };
    const QString home = QDir::homePath();
    switch (location) {
    case bl_Desktop:
    case bl_DesktopFolder:
    case bl_CommonDesktop:
        return standard(QStandardPaths::DesktopLocation);
    case bl_Programs:
    case bl_StartMenu:
    case bl_CommonStartMenu:
    case bl_CommonPrograms:
        return standard(QStandardPaths::ApplicationsLocation);
    case bl_Documents:
        return standard(QStandardPaths::DocumentsLocation);
    case bl_Favorites:
        return home;
    case bl_StartUp:
    case bl_CommonStartUp:
        return standard(QStandardPaths::ConfigLocation) + QStringLiteral("/autostart");
    case bl_Recent:
        return standard(QStandardPaths::GenericDataLocation) + QStringLiteral("/recently-used");
    case bl_RecycleBin:
        return standard(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
    case bl_Drives:
        return QDir::rootPath();
    case bl_Fonts:
        return standard(QStandardPaths::FontsLocation);
    case bl_Templates:
        return home + QStringLiteral("/Templates");
    case bl_AppData:
        return standard(QStandardPaths::GenericDataLocation);
    case bl_STANDART:
    case bl_SendTo:
    case bl_ControlPanel:
    case bl_Printers:
    case bl_Network:
    case bl_NetworkNeighborhood:
    case bl_PrinterNeighborhood:
        break;
    }
    return {};
}

bool TBrowseForFolder::Execute() {
    Prompter* prompter = prompter_;
    if (!prompter) {
        auto* owner = qobject_cast<QWidget*>(parent());
        ownPrompter_ = std::make_unique<QtPrompter>(owner ? owner->window() : nullptr);
        prompter = ownPrompter_.get();
    }
    Prompter::FolderRequest request;
    request.title = Caption;
    request.statusText = StatusText;
    request.startFolder = FolderName;
    request.root = RootFolder(Root);
    request.onlyFileSystemFolders = Flags.testFlag(bf_ReturnOnlyFSDIRS);
    request.showEditBox = Flags.testFlag(bf_EditBox);
    const std::optional<Prompter::FolderChoice> choice = prompter->pickFolder(request);
    if (!choice)
        return false;
    FolderName = choice->path;
    displayName_ = choice->displayName;
    return true;
}

} // namespace korvid
