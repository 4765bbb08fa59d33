#pragma once

#include "Prompter.h"

#include <QPointer>
#include <QWidget>

namespace korvid {

// Answers a Prompter's questions with Qt's own dialogs, owned by the given window.
class QtPrompter : public Prompter {
public:
    explicit QtPrompter(QWidget* owner = nullptr) : owner_(owner) {}

    Button message(const Message& message) override;
    std::optional<QString> saveFile(const SaveRequest& request) override;
    std::optional<FolderChoice> pickFolder(const FolderRequest& request) override;

private:
    QPointer<QWidget> owner_;
};

} // namespace korvid
