#pragma once

#include "Prompter.h"

#include <QFlags>
#include <QObject>

#include <memory>

namespace korvid {

// Where the folder picker is rooted: none (bl_STANDART), then the standard places in this order.
enum TBrowseLocation {
    bl_STANDART,
    bl_Desktop,
    bl_Programs,
    bl_ControlPanel,
    bl_Printers,
    bl_Documents,
    bl_Favorites,
    bl_StartUp,
    bl_Recent,
    bl_SendTo,
    bl_RecycleBin,
    bl_StartMenu,
    bl_DesktopFolder,
    bl_Drives,
    bl_Network,
    bl_NetworkNeighborhood,
    bl_Fonts,
    bl_Templates,
    bl_CommonStartMenu,
    bl_CommonPrograms,
    bl_CommonStartUp,
    bl_CommonDesktop,
    bl_AppData,
    bl_PrinterNeighborhood,
};

enum TBrowseFlag {
    bf_BrowseForComputer = 0x01,
    bf_BrowseForPrinter = 0x02,
    bf_DontGoBelowDomain = 0x04,
    bf_statustext = 0x08,
    bf_ReturnFSanceStors = 0x10,
    bf_ReturnOnlyFSDIRS = 0x20,
    bf_EditBox = 0x40,
};
Q_DECLARE_FLAGS(TBrowseFlags, TBrowseFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TBrowseFlags)

// The folder picker of the export folder choice. It asks through a Prompter: by default Qt's
// folder dialog owned by the component's window; tests hand it a ScriptedPrompter.
class TBrowseForFolder : public QObject {
    Q_OBJECT
public:
    explicit TBrowseForFolder(QObject* parent = nullptr);
    ~TBrowseForFolder() override;

    QString Caption;
    QString StatusText;
    QString FolderName;
    TBrowseFlags Flags;
    TBrowseLocation Root = bl_STANDART;
    QString DisplayName() const { return displayName_; }

    // The prompter asked by Execute; null returns to Qt's dialog. Not owned.
    void SetPrompter(Prompter* prompter) { prompter_ = prompter; }

    // Shows the picker starting at FolderName. On confirmation stores the chosen folder in
    // FolderName and its shown name in DisplayName and returns true; on cancel changes nothing
    // and returns false.
    bool Execute();

    // The folder a root location stands for here; empty for places without a folder of their
    // own (control panel, printers, network), which leave the whole file system open.
    static QString RootFolder(TBrowseLocation location);

private:
    QString displayName_;
    Prompter* prompter_ = nullptr;
    std::unique_ptr<Prompter> ownPrompter_;
};

} // namespace korvid
