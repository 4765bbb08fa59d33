#include "folderBrowse.h"
#include "ControlsFixture.h"

using namespace korvid;

namespace {

TEST(BrowseForFolder, CancelLeavesTheFolderAndConfirmStoresTheChoice) {
    ScriptedPrompter prompter;
    TBrowseForFolder browse;
    browse.SetPrompter(&prompter);
    EXPECT_EQ(browse.Caption, QStringLiteral("Select Folder"));
    EXPECT_EQ(browse.StatusText, QStringLiteral("Plase select folder"));
    browse.FolderName = QStringLiteral("/srv/photos");
    browse.Flags = bf_ReturnOnlyFSDIRS | bf_statustext;
    browse.Root = bl_Drives;

    prompter.answerFolder(std::nullopt);
    EXPECT_FALSE(browse.Execute());
    EXPECT_EQ(browse.FolderName, QStringLiteral("/srv/photos"));
    EXPECT_EQ(browse.DisplayName(), QString());

    prompter.answerFolder(Prompter::FolderChoice{QStringLiteral("/srv/photos/2009"), QStringLiteral("2009")});
    EXPECT_TRUE(browse.Execute());
    EXPECT_EQ(browse.FolderName, QStringLiteral("/srv/photos/2009"));
    EXPECT_EQ(browse.DisplayName(), QStringLiteral("2009"));

    ASSERT_EQ(prompter.folders().size(), 2);
    const Prompter::FolderRequest& asked = prompter.folders().at(0);
    EXPECT_EQ(asked.title, QStringLiteral("Select Folder"));
    EXPECT_EQ(asked.statusText, QStringLiteral("Plase select folder"));
    EXPECT_EQ(asked.startFolder, QStringLiteral("/srv/photos"));
    EXPECT_EQ(asked.root, QStringLiteral("/"));
    EXPECT_TRUE(asked.onlyFileSystemFolders);
    EXPECT_FALSE(asked.showEditBox);
    EXPECT_EQ(prompter.folders().at(1).startFolder, QStringLiteral("/srv/photos"));
    EXPECT_EQ(prompter.pendingAnswers(), 0);
}

TEST(BrowseForFolder, UnansweredQuestionCountsAsCancel) {
    ScriptedPrompter prompter;
    TBrowseForFolder browse;
    browse.SetPrompter(&prompter);
    const QString before = browse.FolderName;
    EXPECT_FALSE(browse.Execute());
    EXPECT_EQ(browse.FolderName, before);
}

TEST(ScriptedPrompter, AnswersInOrderAndKeepsAnswersOfAnotherKind) {
    ScriptedPrompter prompter;
    prompter.answerMessage(Prompter::Yes);
    prompter.answerSave(QStringLiteral("/tmp/report.txt"));
    // A save question comes first: the queued message answer is not given to it.
    EXPECT_EQ(prompter.saveFile({}), std::nullopt);
    Prompter::Message m;
    m.buttons = Prompter::Yes | Prompter::No;
    EXPECT_EQ(prompter.message(m), Prompter::Yes);
    EXPECT_EQ(prompter.saveFile({}), std::optional<QString>(QStringLiteral("/tmp/report.txt")));
    EXPECT_EQ(prompter.message(m), Prompter::No); // nothing queued: closed without a choice
    EXPECT_EQ(prompter.messages().size(), 2);
}

} // namespace
