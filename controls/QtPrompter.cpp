/*
 * Carries out the Prompter's requests with QMessageBox and QFileDialog parented to owner_,
 * translating between the Prompter's own button, icon and request types and Qt's. Each method runs
 * its dialog modally and returns only once the user has answered. An empty optional stands for a
 * cancelled file or folder dialog.
 */
#include "QtPrompter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>

namespace korvid {

namespace {

QMessageBox::Icon boxIcon(Prompter::Icon icon) {
    switch (icon) {
    case Prompter::Icon::Information:
        return QMessageBox::Information;
    case Prompter::Icon::Warning:
        return QMessageBox::Warning;
    case Prompter::Icon::Critical:
        return QMessageBox::Critical;
    case Prompter::Icon::Question:
        return QMessageBox::Question;
    case Prompter::Icon::None:
        break;
    }
    // Icon::None and any unlisted value show no icon.
    return QMessageBox::NoIcon;
}

// The order here is the order in which message() adds the buttons.
const std::pair<Prompter::Button, QMessageBox::StandardButton> kButtons[] = {
    {Prompter::Ok, QMessageBox::Ok},         {Prompter::Cancel, QMessageBox::Cancel},
    {Prompter::Abort, QMessageBox::Abort},   {Prompter::Retry, QMessageBox::Retry},
    {Prompter::Ignore, QMessageBox::Ignore}, {Prompter::Yes, QMessageBox::Yes},
    {Prompter::No, QMessageBox::No},
};

} // namespace

Prompter::Button QtPrompter::message(const Message& m) {
    QMessageBox box(boxIcon(m.icon), m.title, m.text, QMessageBox::NoButton, owner_);
    for (const auto& [ours, theirs] : kButtons)
        if (m.buttons.testFlag(ours))
            box.addButton(theirs);
    for (const auto& [ours, theirs] : kButtons)
        if (m.defaultButton == ours)
            box.setDefaultButton(theirs);
    const int answer = box.exec();
    for (const auto& [ours, theirs] : kButtons)
        if (answer == theirs)
            return ours;
    // A close that matches no button counts as Cancel, else No, else Ok, depending on which were
    // offered.
    return m.buttons.testFlag(Cancel) ? Cancel : m.buttons.testFlag(No) ? No : Ok;
}

std::optional<QString> QtPrompter::saveFile(const SaveRequest& r) {
    QFileDialog dialog(owner_, r.title, r.folder, r.filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!r.defaultSuffix.isEmpty())
        dialog.setDefaultSuffix(r.defaultSuffix);
    if (!r.fileName.isEmpty())
        dialog.selectFile(r.fileName);
    if (!r.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A dialog accepted with no file selected counts as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<Prompter::FolderChoice> QtPrompter::pickFolder(const FolderRequest& r) {
    QFileDialog dialog(owner_, r.title, r.startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    // ShowDirsOnly follows onlyFileSystemFolders.
    dialog.setOption(QFileDialog::ShowDirsOnly, r.onlyFileSystemFolders);
    // Qt's own dialog, so that the status line and the root limit can be shown and kept.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!r.statusText.isEmpty())
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            auto* status = new QLabel(r.statusText, &dialog);
            grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
        }
    if (!r.root.isEmpty()) {
        const QString root = QDir::cleanPath(QDir(r.root).absolutePath());
        QObject::connect(
            &dialog, &QFileDialog::directoryEntered, &dialog, [&dialog, root](const QString& dir) {
                const QString clean = QDir::cleanPath(dir);
                // With root /photos, /photos/trip is allowed but /photosx is sent back, because
                // the prefix includes the separator; a root of "/" allows everything.
                if (clean != root && !clean.startsWith(root + QLatin1Char('/')) && root != QLatin1String("/"))
                    dialog.setDirectory(root);
            });
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        name = path;
    return FolderChoice{path, name};
}

} // namespace korvid
