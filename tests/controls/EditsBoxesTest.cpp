#include "ControlsFixture.h"
#include "DizEdit.h"
#include "DizListBox.h"
#include "DizMenus.h"
#include "DizScrollBox.h"
#include "XP_GroupBox.h"
#include "XP_RadioBox.h"

#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>

using namespace korvid;
using korvid::test::settle;

namespace {

using BoxTest = korvid::test::ShownWindow;

TEST_F(BoxTest, SafeEditReplacesQuotesAndBracketsOnlyInWhatTheUserEnters) {
    // The program's own text (a folder "Bob's Photos") is shown as it is; only what is typed or
    // pasted is rewritten, also when it goes into the middle of the program's text.
    struct Case {
        const char* name;
        QString program;   // set with setText first
        int start, length; // then this part is selected (start -1: the cursor stays at the end)
        QString typed;
        QString pasted;
        QString shown;
    };
    const Case cases[] = {
        {"typed", {}, -1, 0, QStringLiteral("it's [live]"), {}, QStringLiteral("it\"s (live)")},
        {"pasted", {}, -1, 0, {}, QStringLiteral("'a' [b]"), QStringLiteral("\"a\" (b)")},
        {"set by program",
         QStringLiteral("Bob's Photos [2]"),
         -1,
         0,
         {},
         {},
         QStringLiteral("Bob's Photos [2]")},
        {"typed before the program's quote",
         QStringLiteral("Bob's"),
         3,
         0,
         QStringLiteral("'"),
         {},
         QStringLiteral("Bob\"'s")},
        {"typed after the program's quote",
         QStringLiteral("Bob's"),
         4,
         0,
         QStringLiteral("'"),
         {},
         QStringLiteral("Bob'\"s")},
        {"pasted over a selection",
         QStringLiteral("[a] b's"),
         4,
         1,
         {},
         QStringLiteral("x'"),
         QStringLiteral("[a] x\"'s")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* edit = new TDizSafeEdit(&window);
        edit->show();
        edit->setFocus();
        edit->setText(c.program);
        if (c.length > 0)
            edit->setSelection(c.start, c.length);
        else if (c.start >= 0)
            edit->setCursorPosition(c.start);
        QTest::keyClicks(edit, c.typed);
        if (!c.pasted.isEmpty()) {
            QGuiApplication::clipboard()->setText(c.pasted);
            QTest::keySequence(edit, QKeySequence::Paste);
        }
        EXPECT_EQ(edit->text(), c.shown);
        delete edit;
    }
}

TEST_F(BoxTest, EditColoursFollowEnablingAndTheBorderIsDrawn) {
    auto* edit = new TDizCustomEdit(&window);
    edit->SetBackColor(QColor(255, 250, 220));
    edit->SetDisabledColor(QColor(200, 200, 200));
    edit->SetBorderColor(QColor(10, 20, 30));
    edit->show();
    EXPECT_EQ(edit->Color(), QColor(255, 250, 220));
    edit->setEnabled(false);
    EXPECT_EQ(edit->Color(), QColor(200, 200, 200));
    edit->SetBackColor(QColor(220, 255, 220)); // stored, shown once enabled again
    EXPECT_EQ(edit->Color(), QColor(200, 200, 200));
    edit->setEnabled(true);
    EXPECT_EQ(edit->Color(), QColor(220, 255, 220));
    settle();
    const QImage shot = edit->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(0, edit->height() / 2)), QColor(10, 20, 30));
    EXPECT_EQ(QColor(shot.pixel(edit->width() - 1, 0)), QColor(10, 20, 30));
    EXPECT_EQ(QColor(shot.pixel(2, 2)), QColor(220, 255, 220));
    edit->setFocus();
    EXPECT_TRUE(edit->Entered());
}

TEST_F(BoxTest, RadioBoxesOfOneGroupUnderOneParentExcludeEachOther) {
    QWidget other(&window);
    auto* a = new TXP_RadioBox(&window);
    auto* b = new TXP_RadioBox(&window);
    auto* c = new TXP_RadioBox(&window);
    auto* elsewhere = new TXP_RadioBox(&window);
    auto* otherParent = new TXP_RadioBox(&other);
    elsewhere->SetGroupIndex(1);
    for (TXP_RadioBox* r : {b, c, elsewhere, otherParent})
        r->SetChecked(true);
    EXPECT_FALSE(b->Checked());
    EXPECT_TRUE(c->Checked());
    a->SetChecked(true);
    EXPECT_TRUE(a->Checked());
    EXPECT_FALSE(b->Checked());
    EXPECT_FALSE(c->Checked());
    EXPECT_TRUE(elsewhere->Checked());
    EXPECT_TRUE(otherParent->Checked());
}

TEST_F(BoxTest, RadioBoxChecksOnPressAndClicksOnReleaseOrKey) {
    auto* a = new TXP_RadioBox(&window);
    auto* b = new TXP_RadioBox(&window);
    b->move(0, 30);
    a->SetCaption(QStringLiteral("Large"));
    a->SetChecked(true);
    a->show();
    b->show();
    QSignalSpy clicks(b, &TXP_RadioBox::OnClick);
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_TRUE(b->Checked());
    EXPECT_FALSE(a->Checked());
    EXPECT_TRUE(b->hasFocus());
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseRelease(b, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);

    QSignalSpy aClicks(a, &TXP_RadioBox::OnClick);
    a->setFocus();
    QTest::keyClick(a, Qt::Key_Space);
    EXPECT_TRUE(a->Checked());
    EXPECT_EQ(aClicks.count(), 1);
    QTest::keyClick(a, Qt::Key_Return);
    EXPECT_EQ(aClicks.count(), 2);
}

TEST_F(BoxTest, RadioFrameIsOnePlusItsState) {
    TXP_RadioBox r(&window);
    const struct {
        bool checked, enabled;
        int frame;
    } cases[] = {{false, true, 1}, {true, true, 2}, {false, false, 3}, {true, false, 4}};
    for (const auto& c : cases) {
        r.SetChecked(c.checked);
        r.setEnabled(c.enabled);
        EXPECT_EQ(r.FrameIndex(), c.frame) << c.checked << c.enabled;
    }
    EXPECT_EQ(r.size(), QSize(121, 17));
}

TEST_F(BoxTest, GroupBoxAcceleratorMovesTheFocusIntoTheBox) {
    auto* group = new TXP_GroupBox(&window);
    group->SetCaption(QStringLiteral("&Size"));
    auto* first = new TXP_RadioBox(group);
    first->move(10, 20);
    auto* outside = new TXP_RadioBox(&window);
    outside->move(300, 10);
    group->show();
    outside->show();
    outside->setFocus();
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(group->size(), QSize(105, 185));
}

TEST_F(BoxTest, ListBoxFrameLinesDependOnCtl3D) {
    auto* list = new TDizListBox(&window);
    list->addItem(QStringLiteral("Holiday"));
    list->show();
    settle();
    const int y = list->height() / 2;
    QImage shot = list->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(0, y)), QColor(141, 141, 141));
    EXPECT_EQ(QColor(shot.pixel(1, y)), QColor(64, 64, 64));
    EXPECT_EQ(QColor(shot.pixel(list->width() - 2, y)), QColor(200, 208, 212));
    list->SetCtl3D(false);
    settle();
    shot = list->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(1, y)), QColor(218, 225, 234));
}

TEST_F(BoxTest, ScrollBoxGrowsWithItsTilesAndReportsEveryVerticalScroll) {
    auto* box = new TDizScrollBox(&window);
    box->resize(200, 150);
    box->show();
    for (int i = 0; i < 10; ++i) {
        auto* tile = new QWidget(box->Content());
        tile->setGeometry(10, 10 + i * 60, 50, 50);
        tile->show();
    }
    settle();
    EXPECT_GE(box->Content()->height(), 10 + 9 * 60 + 50);
    QSignalSpy scrolled(box, &TDizScrollBox::OnVScroll);
    box->verticalScrollBar()->setValue(70);
    box->ScrollLines(1);
    ASSERT_EQ(scrolled.count(), 2);
    EXPECT_EQ(scrolled.at(0).at(1).toInt(), 70);
    EXPECT_EQ(scrolled.at(1).at(1).toInt(), box->Position());
    EXPECT_GT(box->Position(), 70);
    EXPECT_EQ(scrolled.at(0).at(0).value<QObject*>(), box);
}

TEST_F(BoxTest, PopupMenuReportsBeforeOpening) {
    TDizPopupMenu menu(&window);
    menu.addAction(QStringLiteral("Copy"));
    QSignalSpy popups(&menu, &TDizPopupMenu::OnPopup);
    menu.Popup(50, 50);
    EXPECT_EQ(popups.count(), 1);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
}

} // namespace
