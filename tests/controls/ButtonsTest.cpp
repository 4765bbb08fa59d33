#include "Button2.h"
#include "ControlsFixture.h"
#include "DizEdit.h"
#include "GemButtons.h"
#include "SkinPictures.h"

#include <QDialog>
#include <QPainter>
#include <QSignalSpy>

#include <memory>

using namespace korvid;
using korvid::test::settle;

namespace {

class ButtonTest : public korvid::test::ShownWindow {
protected:
    template <typename B> B* make(const QString& caption = QStringLiteral("&Artist")) {
        auto* b = new B(&window);
        b->SetCaption(caption);
        b->move(10 + 90 * count_++, 10);
        b->show();
        return b;
    }
    void enter(QWidget* w) {
        QEnterEvent e(QPointF(3, 3), QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)));
        QApplication::sendEvent(w, &e);
    }
    void leave(QWidget* w) {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }

private:
    int count_ = 0;
};

TEST_F(ButtonTest, EachButtonPaintsFromItsOwnStrip) {
    auto* small = make<TGemButtonSmall>();
    auto* big = make<TGemButton>();
    auto* list = make<TGemButtonList>();
    auto* xp = make<TXP_ButtonSmall>();
    EXPECT_EQ(small->SkinName(), QStringLiteral("GemBUTTONSMALL"));
    EXPECT_EQ(big->SkinName(), QStringLiteral("GemBUTTON"));
    EXPECT_EQ(list->SkinName(), QStringLiteral("GemBUTTONLIST"));
    EXPECT_EQ(xp->SkinName(), QStringLiteral("XPBUTTONSMALL"));
    for (TGemCustomButton* b : {static_cast<TGemCustomButton*>(small), static_cast<TGemCustomButton*>(list),
                                static_cast<TGemCustomButton*>(xp)}) {
        b->SetLuna(true);
        EXPECT_EQ(b->SkinName(), QStringLiteral("LUNA_BUTTON"));
    }
    big->SetLuna(true);
    EXPECT_EQ(big->SkinName(), QStringLiteral("GemBUTTON"));
    EXPECT_EQ(small->size(), QSize(75, 24));
    EXPECT_EQ(small->PicOffSet(), 2);
    EXPECT_EQ(small->PicPos(), TGemCustomButton::pTop);
}

TEST_F(ButtonTest, FrameFollowsMouseFocusAndEnabling) {
    auto* b = make<TGemButtonSmall>();
    QSignalSpy clicks(b, &TGemButtonSmall::OnClick);
    EXPECT_EQ(b->FrameIndex(), 1);
    b->setFocus();
    EXPECT_EQ(b->FrameIndex(), 5); // focused
    enter(b);
    EXPECT_EQ(b->FrameIndex(), 4); // hot wins over focused
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_EQ(b->FrameIndex(), 2);
    QTest::mouseRelease(b, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    leave(b);
    EXPECT_EQ(b->FrameIndex(), 5);

    b->setEnabled(false);
    EXPECT_EQ(b->FrameIndex(), 3);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(b->FrameIndex(), 3);
}

TEST_F(ButtonTest, PaintedFrameIsTheStripsFrameForTheState) {
    auto* b = make<TGemButtonSmall>(QString());
    b->resize(25, 22); // one frame's own size: painted one to one
    b->setEnabled(false);
    settle();
    const QImage strip = SkinPicture(QStringLiteral("GemBUTTONSMALL"));
    QImage expected(25, 22, QImage::Format_ARGB32_Premultiplied);
    expected.fill(window.palette().color(QPalette::Window));
    {
        QPainter p(&expected);
        p.drawImage(0, 0, SkinFrame(strip, 5, 2));
    }
    const QImage shot = b->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(shot.pixel(12, 11), expected.pixel(12, 11));
    EXPECT_EQ(shot.pixel(0, 11), expected.pixel(0, 11));
}

TEST_F(ButtonTest, DisabledPictureIsASilhouetteInTheButtonFace) {
    auto* b = make<TGemButtonSmall>(QString());
    b->resize(40, 40);
    QImage pic(8, 8, QImage::Format_RGB32);
    pic.fill(Qt::white);
    pic.setPixel(4, 4, qRgb(200, 0, 0));
    b->SetPicture(pic);
    b->setEnabled(false);
    settle();
    const QImage shot = b->grab().toImage();
    // pTop with no caption text: the picture sits at ((40-8)/2, (40-h-8-2)/2).
    const int th = b->fontMetrics().height();
    const QPoint dot((40 - 8) / 2 + 4, (40 - th - 8 - 2) / 2 + 4);
    EXPECT_EQ(QColor(shot.pixel(dot)).rgb(), b->palette().color(QPalette::Button).rgb());
    EXPECT_NE(QColor(shot.pixel(dot + QPoint(1, 0))).rgb(), qRgb(255, 255, 255)); // the key is see-through
}

TEST_F(ButtonTest, EnterClicksTheDefaultButtonOnceAndEscapeTheCancelButton) {
    auto* edit = new TDizSafeEdit(&window);
    edit->move(10, 100);
    edit->show();
    auto* ok = make<TGemButton>(QStringLiteral("Copy"));
    auto* cancel = make<TGemButton>(QStringLiteral("Close"));
    ok->SetDefault(true);
    cancel->SetCancel(true);
    QSignalSpy okClicks(ok, &TGemButton::OnClick);
    QSignalSpy cancelClicks(cancel, &TGemButton::OnClick);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 1);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(cancelClicks.count(), 1);
    // With a modifier the keys are not dialog keys.
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(okClicks.count(), 1);
    // The focused default button answers Enter itself: still one click per press.
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 2);
    // A disabled default button is not clicked.
    ok->setEnabled(false);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 2);
    EXPECT_EQ(cancelClicks.count(), 1);
}

TEST_F(ButtonTest, SpaceClicksOnRelease) {
    auto* b = make<TGemButtonSmall>();
    QSignalSpy clicks(b, &TGemButtonSmall::OnClick);
    b->setFocus();
    QTest::keyPress(b, Qt::Key_Space);
    EXPECT_EQ(b->FrameIndex(), 2);
    EXPECT_EQ(clicks.count(), 0);
    QTest::keyRelease(b, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(b->FrameIndex(), 5);
}

TEST_F(ButtonTest, AcceleratorFocusesAndClicks) {
    auto* other = make<TGemButtonSmall>(QStringLiteral("Other"));
    auto* b = make<TGemButtonSmall>(QStringLiteral("&Artist"));
    QSignalSpy clicks(b, &TGemButtonSmall::OnClick);
    other->setFocus();
    QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(b->hasFocus());
    b->setEnabled(false);
    QTest::keyClick(&window, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(ButtonTest, ListButtonLeavesTheFocusWhereItWas) {
    auto* other = make<TGemButtonSmall>(QStringLiteral("Other"));
    auto* tab = make<TGemButtonList>(QStringLiteral("Albums"));
    QSignalSpy clicks(tab, &TGemButtonList::OnClick);
    other->setFocus();
    QTest::mouseClick(tab, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(other->hasFocus());
}

TEST(ButtonDialog, ClickHandsTheModalResultToTheDialogAfterOnClick) {
    QDialog dialog;
    auto* b = new TGemButton(&dialog);
    b->SetModalResult(mrOk);
    bool openDuringClick = false;
    QObject::connect(b, &TGemButton::OnClick, [&] { openDuringClick = dialog.isVisible(); });
    dialog.show();
    b->Click();
    EXPECT_TRUE(openDuringClick);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), mrOk);
}

TEST_F(ButtonTest, Button2IsAsWideAsItsTextPlusTenAndDrawsPressed) {
    auto* b = new TButton2(&window);
    b->SetCaption(QStringLiteral("Ok"));
    EXPECT_EQ(b->width(), b->fontMetrics().horizontalAdvance(QStringLiteral("Ok")) + 10);
    b->SetCaption(QStringLiteral("&Yes && no"));
    EXPECT_EQ(b->width(), b->fontMetrics().horizontalAdvance(QStringLiteral("Yes & no")) + 10);
    EXPECT_TRUE(b->font().bold());
    b->show();
    QSignalSpy clicks(b, &TButton2::OnClick);
    QTest::mousePress(b, Qt::LeftButton);
    EXPECT_TRUE(b->Pressed());
    QTest::mouseRelease(b, Qt::LeftButton);
    EXPECT_FALSE(b->Pressed());
    EXPECT_EQ(clicks.count(), 1);
    // The mouse entering does not change the look.
    enter(b);
    EXPECT_FALSE(b->Pressed());
}

} // namespace
