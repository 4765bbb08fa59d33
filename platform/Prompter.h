#pragma once

// The questions a window puts to its user: message boxes, a save dialog and a folder picker.
// Window logic asks through this interface so that it needs no widgets; the suite's GUI programs
// answer with Qt dialogs (controls/QtPrompter), and tests answer with ScriptedPrompter below.
// Header-only and QtCore-only, so that korvid_platform stays free of widgets.

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <utility>
#include <variant>

namespace korvid {

class Prompter {
public:
    enum class Icon { None, Information, Warning, Critical, Question };

    // Flags, so that one value names the set of buttons a box shows.
    enum Button {
        NoButton = 0x00,
        Ok = 0x01,
        Cancel = 0x02,
        Abort = 0x04,
        Retry = 0x08,
        Ignore = 0x10,
        Yes = 0x20,
        No = 0x40,
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    struct Message {
        QString title;
        QString text;
        Icon icon = Icon::None;
        Buttons buttons = Ok;
        Button defaultButton = NoButton; // NoButton: the first of `buttons`
    };

    struct SaveRequest {
        QString title;
        QString folder;   // where the dialog starts
        QString fileName; // proposed name
        QString filter;   // "Text files (*.txt);;All files (*)"
        QString defaultSuffix;
        bool confirmOverwrite = true;
    };

    struct FolderRequest {
        QString title;      // window title
        QString statusText; // one line shown above the folder tree
        QString startFolder;
        QString root; // the picker does not offer folders above it; empty: whole file system
        bool onlyFileSystemFolders = true;
        bool showEditBox = false; // a text field where the user may type a path
    };

    struct FolderChoice {
        QString path;        // absolute path of the chosen folder
        QString displayName; // the name the picker showed for it
    };

    virtual ~Prompter() = default;

    // Returns the button that closed the box; Cancel (or No when there is no Cancel) when the
    // box was closed by the window manager.
    virtual Button message(const Message& message) = 0;

    // The chosen file, or nothing when the user cancelled.
    virtual std::optional<QString> saveFile(const SaveRequest& request) = 0;

    // The chosen folder, or nothing when the user cancelled.
    virtual std::optional<FolderChoice> pickFolder(const FolderRequest& request) = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Prompter::Buttons)

// Answers questions from a queue that a test fills beforehand, and keeps every question asked
// so that the test can check what the user would have seen. A question asked with no answer
// queued gets the cancel answer, as if the user had closed the dialog.
class ScriptedPrompter : public Prompter {
public:
    using Answer = std::variant<Button, std::optional<QString>, std::optional<FolderChoice>>;

    void answerMessage(Button b) { answers_.emplace_back(b); }
    void answerSave(std::optional<QString> path) { answers_.emplace_back(std::move(path)); }
    void answerFolder(std::optional<FolderChoice> choice) { answers_.emplace_back(std::move(choice)); }

    const QList<Message>& messages() const { return messages_; }
    const QList<SaveRequest>& saves() const { return saves_; }
    const QList<FolderRequest>& folders() const { return folders_; }
    // Answers queued but never asked for; a test usually expects none left.
    int pendingAnswers() const { return static_cast<int>(answers_.size()); }

    Button message(const Message& m) override {
        messages_.append(m);
        if (auto b = take<Button>())
            return *b;
        return m.buttons.testFlag(Cancel) ? Cancel : m.buttons.testFlag(No) ? No : Ok;
    }

    std::optional<QString> saveFile(const SaveRequest& r) override {
        saves_.append(r);
        if (auto a = take<std::optional<QString>>())
            return *a;
        return std::nullopt;
    }

    std::optional<FolderChoice> pickFolder(const FolderRequest& r) override {
        folders_.append(r);
        if (auto a = take<std::optional<FolderChoice>>())
            return *a;
        return std::nullopt;
    }

private:
    // The next answer when it is of the kind asked for; an answer of another kind stays queued,
    // so a test that expected a different question fails on its own checks, not by accident.
    template <typename T> std::optional<T> take() {
        if (answers_.empty() || !std::holds_alternative<T>(answers_.front()))
            return std::nullopt;
        T value = std::get<T>(answers_.front());
        answers_.pop_front();
        return value;
    }

    std::deque<Answer> answers_;
    QList<Message> messages_;
    QList<SaveRequest> saves_;
    QList<FolderRequest> folders_;
};

} // namespace korvid
