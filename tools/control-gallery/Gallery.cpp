#include "Gallery.h"

#include "Button2.h"
#include "DizEdit.h"
#include "DizGrids.h"
#include "DizImage.h"
#include "DizListBox.h"
#include "DizMenus.h"
#include "DizPanel.h"
#include "DizScrollBox.h"
#include "GemButtons.h"
#include "SkinPictures.h"
#include "XP_GroupBox.h"
#include "XP_RadioBox.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <functional>
#include <memory>

namespace gallery {

using namespace korvid;

namespace {

const QColor kWindow(248, 246, 230);

class Shooter {
public:
    Shooter(const QString& folder, QString* error) : folder_(folder), error_(error) {
        host_.setAttribute(Qt::WA_DontShowOnScreen, false);
        host_.setAutoFillBackground(true);
        QPalette pal = host_.palette();
        pal.setColor(QPalette::Window, kWindow);
        host_.setPalette(pal);
        host_.resize(900, 700);
        host_.show();
        host_.activateWindow();
        QApplication::setActiveWindow(&host_);
        settle();
    }

    QWidget* host() { return &host_; }
    QStringList files() const { return files_; }

    void shoot(QWidget* w, const QString& name) {
        settle();
        save(w->grab(), name);
    }

    void save(const QPixmap& pixmap, const QString& name) {
        const QString path = QDir(folder_).filePath(name + QStringLiteral(".png"));
        if (!pixmap.save(path, "PNG")) {
            if (error_->isEmpty())
                *error_ = QStringLiteral("cannot write ") + path;
            return;
        }
        files_.append(path);
    }

    static void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

private:
    QString folder_;
    QString* error_;
    QWidget host_;
    QStringList files_;
};

// A small folder symbol on white, so that white is both its transparent colour and the
// background corner the disabled silhouette keys on.
QImage folderPicture() {
    QImage image(16, 14, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(176, 128, 20));
    p.setBrush(QColor(247, 201, 72));
    p.drawRect(1, 3, 13, 9);
    p.drawRect(1, 1, 5, 2);
    return image;
}

void sendEnter(QWidget* w) {
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(w, &enter);
}

void sendPress(QWidget* w) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

template <typename Button>
void buttonStates(Shooter& s, const QString& name, const std::function<void(Button*)>& setup, QSize size) {
    const char* states[] = {"normal", "pressed", "disabled", "hot", "focused", "hot_focused"};
    for (int i = 0; i < 6; ++i) {
        auto b = std::make_unique<Button>(s.host());
        b->move(20, 20);
        b->resize(size);
        setup(b.get());
        b->show();
        Shooter::settle();
        switch (i) {
        case 1:
            sendPress(b.get());
            break;
        case 2:
            b->setEnabled(false);
            break;
        case 3:
            sendEnter(b.get());
            break;
        case 4:
            b->setFocus();
            break;
        case 5:
            b->setFocus();
            sendEnter(b.get());
            break;
        default:
            break;
        }
        s.shoot(b.get(), name + QLatin1Char('_') + QLatin1String(states[i]));
    }
}

void pushButtons(Shooter& s) {
    auto caption = [](const QString& text) {
        return [text](TGemCustomButton* b) {
            b->SetCaption(text);
        };
    };
    buttonStates<TGemButtonSmall>(s, QStringLiteral("GemButtonSmall"), caption(QStringLiteral("&Artist")),
                                  {75, 24});
    buttonStates<TGemButtonSmall>(s, QStringLiteral("GemButtonSmall_luna"),
                                  [](TGemCustomButton* b) {
                                      b->SetCaption(QStringLiteral("Close"));
                                      b->SetLuna(true);
                                  },
                                  {75, 24});
    buttonStates<TGemButtonSmall>(s, QStringLiteral("GemButtonSmall_pictop"),
                                  [](TGemCustomButton* b) {
                                      b->SetCaption(QStringLiteral("Open"));
                                      b->SetPicture(folderPicture());
                                      b->SetPicTrans(true);
                                  },
                                  {75, 44});
    buttonStates<TGemButtonSmall>(s, QStringLiteral("GemButtonSmall_picleft"),
                                  [](TGemCustomButton* b) {
                                      b->SetCaption(QStringLiteral("Browse"));
                                      b->SetPicture(folderPicture());
                                      b->SetPicTrans(true);
                                      b->SetPicPos(TGemCustomButton::pLeft);
                                      b->SetPicOffSet(4);
                                  },
                                  {90, 26});
    buttonStates<TGemButton>(s, QStringLiteral("GemButton"), caption(QStringLiteral("Copy")), {96, 32});
    buttonStates<TGemButtonList>(s, QStringLiteral("GemButtonList"), caption(QStringLiteral("Albums")),
                                 {64, 20});
    buttonStates<TXP_ButtonSmall>(s, QStringLiteral("XP_ButtonSmall"), caption(QStringLiteral("...")),
                                  {28, 21});

    for (bool pressed : {false, true}) {
        TButton2 b(s.host());
        b.move(20, 20);
        b.SetCaption(QStringLiteral("Ok"));
        b.show();
        if (pressed)
            sendPress(&b);
        s.shoot(&b, pressed ? QStringLiteral("Button2_pressed") : QStringLiteral("Button2_normal"));
    }
}

void grid(Shooter& s) {
    TDizStringGrid g(s.host());
    g.resize(560, 300);
    g.SetColCount(12);
    g.SetDefaultRowHeight(18);
    g.SetColWidths(0, 16);
    g.SetColWidths(10, 0);
    const char* headers[] = {"", "Title", "Album", "Artist", "Genre", "Filetype", "Comment", "EQSetting"};
    g.SetRowCount(40);
    for (int c = 1; c < 8; ++c)
        g.SetCells(c, 0, QString::fromLatin1(headers[c]));
    g.SetColWidths(1, 150);
    g.SetColWidths(2, 120);
    for (int r = 1; r < 40; ++r) {
        g.SetCells(1, r, QStringLiteral("Song number %1 with a long title").arg(r));
        g.SetCells(2, r, QStringLiteral("Album %1").arg(r / 7 + 1));
        g.SetCells(3, r, QStringLiteral("Artist %1").arg(r % 5 + 1));
        g.SetCells(4, r, QStringLiteral("Pop"));
        g.SetCells(5, r, QStringLiteral("MPEG audio file"));
    }
    g.move(10, 10);
    g.show();
    s.shoot(&g, QStringLiteral("DizStringGrid_plain"));
    for (int r : {2, 3, 4, 5, 9})
        g.selectRow(r, true);
    g.setFocus();
    g.SetCurrent({1, 4});
    s.shoot(&g, QStringLiteral("DizStringGrid_selected"));
    g.SetTopRow(20);
    s.shoot(&g, QStringLiteral("DizStringGrid_scrolled"));
}

void panelAndImages(Shooter& s) {
    TDizPanel panel(s.host());
    panel.resize(420, 24);
    panel.SetGlyph(SkinPicture(QStringLiteral("DIZPANEL")));
    panel.SetCaption(QStringLiteral("57 files in your iPod."));
    panel.show();
    s.shoot(&panel, QStringLiteral("DizPanel_caption"));
    panel.SetMax(100);
    panel.SetCaption(QStringLiteral("Copying 12/57"));
    panel.SetPosition(42);
    s.shoot(&panel, QStringLiteral("DizPanel_progress"));

    QImage photo(130, 88, QImage::Format_RGB32);
    QPainter p(&photo);
    QLinearGradient sky(0, 0, 0, 88);
    sky.setColorAt(0, QColor(120, 180, 240));
    sky.setColorAt(1, QColor(230, 240, 250));
    p.fillRect(photo.rect(), sky);
    p.setBrush(QColor(80, 150, 80));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(40, 110), 90, 50);
    p.setBrush(QColor(250, 220, 90));
    p.drawEllipse(QPoint(100, 22), 10, 10);
    p.end();

    for (bool selected : {false, true}) {
        TDizImage tile(s.host(), TDizImage::Variant::PhotoTile);
        tile.resize(136, 94);
        tile.SetStretch(true);
        tile.SetPicture(photo);
        tile.SetSelected(selected);
        tile.show();
        s.shoot(&tile, selected ? QStringLiteral("DizImage_tile_selected") : QStringLiteral("DizImage_tile"));

        TDizImage captioned(s.host());
        captioned.resize(136, 94);
        captioned.SetStretch(true);
        captioned.SetPicture(photo);
        captioned.SetCaption(QStringLiteral("Holiday"));
        captioned.setMaskPng();
        captioned.SetSelected(selected);
        captioned.show();
        s.shoot(&captioned, selected ? QStringLiteral("DizImage_captioned_selected")
                                     : QStringLiteral("DizImage_captioned"));
    }
}

void edits(Shooter& s) {
    TDizSafeEdit edit(s.host());
    edit.resize(200, 21);
    edit.setText(QStringLiteral("/home/user/Music"));
    edit.show();
    s.shoot(&edit, QStringLiteral("DizSafeEdit_enabled"));
    edit.setFocus();
    s.shoot(&edit, QStringLiteral("DizSafeEdit_focused"));
    edit.setEnabled(false);
    s.shoot(&edit, QStringLiteral("DizSafeEdit_disabled"));

    for (bool ctl3d : {true, false}) {
        TDizListBox list(s.host());
        list.resize(160, 110);
        list.SetCtl3D(ctl3d);
        list.SetItemHeight(18);
        for (const char* album : {"All photos", "Holiday 2009", "Family", "Garden", "Snow"})
            list.addItem(QString::fromLatin1(album));
        list.setCurrentRow(1);
        list.show();
        s.shoot(&list, ctl3d ? QStringLiteral("DizListBox_ctl3d") : QStringLiteral("DizListBox_flat"));
    }
}

void boxes(Shooter& s) {
    for (bool enabled : {true, false}) {
        TXP_GroupBox group(s.host());
        group.resize(170, 110);
        group.SetCaption(QStringLiteral("Export &size"));
        const char* choices[] = {"Original", "1024 x 768", "640 x 480", "320 x 240"};
        for (int i = 0; i < 4; ++i) {
            auto* r = new TXP_RadioBox(&group);
            r->SetCaption(QString::fromLatin1(choices[i]));
            r->move(10, 22 + i * 20);
            r->SetChecked(i == 1);
        }
        group.setEnabled(enabled);
        group.show();
        s.shoot(&group, enabled ? QStringLiteral("XP_GroupBox") : QStringLiteral("XP_GroupBox_disabled"));
    }

    const char* states[] = {"normal", "checked", "disabled", "disabled_checked", "focused"};
    for (int i = 0; i < 5; ++i) {
        TXP_RadioBox radio(s.host());
        radio.SetCaption(QStringLiteral("Large"));
        radio.SetChecked(i == 1 || i == 3);
        radio.setEnabled(i != 2 && i != 3);
        radio.show();
        if (i == 4)
            radio.setFocus();
        s.shoot(&radio, QStringLiteral("XP_RadioBox_") + QLatin1String(states[i]));
    }

    TDizScrollBox box(s.host());
    box.resize(220, 150);
    for (int i = 0; i < 9; ++i) {
        auto* tile = new TDizImage(box.Content(), TDizImage::Variant::PhotoTile);
        tile->resize(56, 47);
        tile->move(10 + (i % 3) * 66, 10 + (i / 3) * 57);
        QImage pic(50, 41, QImage::Format_RGB32);
        pic.fill(QColor::fromHsv(i * 40, 90, 230));
        tile->SetStretch(true);
        tile->SetPicture(pic);
        tile->SetSelected(i == 4);
    }
    box.show();
    s.shoot(&box, QStringLiteral("DizScrollBox"));

    TDizPopupMenu menu(s.host());
    for (const char* item : {"Copy", "Stop", "Select All", "Invert Select", "Clear Select"})
        menu.addAction(QString::fromLatin1(item));
    menu.actions().at(1)->setEnabled(false);
    menu.insertSeparator(menu.actions().at(2));
    menu.Popup(100, 100);
    s.shoot(&menu, QStringLiteral("DizPopupMenu"));
    menu.hide();
}

void skinStrips(Shooter& s) {
    for (const char* name : {"GemBUTTONSMALL", "LUNA_BUTTON", "GemBUTTON", "GemBUTTONLIST", "XPBUTTONSMALL",
                             "BUTTON2", "XPRADIOBOX"}) {
        const QImage strip = SkinPicture(QString::fromLatin1(name));
        QPixmap big(strip.width() * 4, strip.height() * 4);
        big.fill(kWindow);
        QPainter p(&big);
        p.drawImage(big.rect(), strip);
        p.end();
        s.save(big, QStringLiteral("skin_") + QLatin1String(name));
    }
}

} // namespace

QStringList renderAll(const QString& folder, QString* error) {
    Shooter s(folder, error);
    pushButtons(s);
    grid(s);
    panelAndImages(s);
    edits(s);
    boxes(s);
    skinStrips(s);
    return s.files();
}

} // namespace gallery
