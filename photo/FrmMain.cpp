// The photo program's main window: its skinned face, the tile area and the side panel.

#include "FrmMain.h"

#include "DizEdit.h"
#include "DizListBox.h"
#include "DizMenus.h"
#include "DizPanel.h"
#include "DizTileView.h"
#include "FormSkin.h"
#include "FrmReport.h"
#include "GemButtons.h"
#include "PhotoProtocol.h"
#include "XP_GroupBox.h"
#include "XP_RadioBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace photo {

namespace {

// Height of the draggable title strip; the title label spans it fully.
constexpr int kTitleHeight = 34;
const QString kTouchOptionsNote =
    QStringLiteral("iPod touch: camera and library photos are copied as they are; Big copies an album "
                   "photo's original when it has one.");
constexpr int kFootHeight = 40;
const QColor kPanelGrey(236, 236, 236);

} // namespace

// The widgets are built before the controller is made with this window as its view, and FormCreate
// runs only once the controller is attached.
TFormMain::TFormMain(korvid::Prompter* prompter, korvid::ShellOpener* shell, QWidget* parent)
    : ControllerFrame({.name = QStringLiteral("FormMain"),
                       .title = QStringLiteral("Korvid iPod Copy \u2014 Photos"),
                       .desktopName = QStringLiteral("org.korvid.picdrain"),
                       .busTitle = kMainWindowTitle,
                       .size = {kWidth, kHeight},
                       .titleHeight = kTitleHeight,
                       .footHeight = kFootHeight},
                      prompter, shell, parent) {
    buildTitleBar();
    buildBrowser();
    buildSidePanel();
    buildMenus();

    controller_ = std::make_unique<MainController>(*this, this->prompter(), shellOpener());
    // A failed attach is only logged: the window goes on without it.
    const QString busError = attachController(controller_, kMainWindowClass);
    if (!busError.isEmpty())
        MainController::CreateAccessLog(QStringLiteral("FormCreate:") + busError);

    // The wheel scrolls the tiles wherever it turns over the window.
    qApp->installEventFilter(this);
    controller_->FormCreate();
}

// The application-wide filter goes first, so no wheel event reaches eventFilter while the window
// is being torn down; the controller goes last.
TFormMain::~TFormMain() {
    qApp->removeEventFilter(this);
    closeBusWindow();
    controller_.reset();
}

void TFormMain::SetFormReport(TFormReport* report) {
    FormReport = report;
    // The report window's site link opens the same page as the title's help button.
    connect(FormReport, &TFormReport::WebsiteRequested, this, [this] { controller_->Website(false); });
}

TFormReport* TFormMain::formReport() {
    // The report window is made on first use, parented to this window, and kept for later exports.
    if (!FormReport)
        SetFormReport(new TFormReport(shellOpener(), this));
    return FormReport;
}

// ---------------------------------------------------------------------------------------------
// The face

void TFormMain::buildTitleBar() {
    Label2 = addTitleLabel(QRect(36, 0, 190, kTitleHeight), 1.15);
    Label2->setAttribute(Qt::WA_TransparentForMouseEvents); // the title drags the window

    Notifier = addNotifier(QRect(234, 7, 300, 22));
    // The notifier lets presses through to the frame as well, so the title strip drags wherever
    // the text lies.
    Notifier->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Three buttons 28 px apart at the right end of the title strip.
    XP_ButtonSmall1 = addTitleButton(TitleButton::Minimize, QRect(610, 8, 24, 19));
    XP_ButtonSmall2 = addTitleButton(TitleButton::Help, QRect(638, 8, 24, 19));
    XP_ButtonSmall3 = addTitleButton(TitleButton::Close, QRect(666, 8, 24, 19));
    connect(XP_ButtonSmall2, &korvid::TXP_ButtonSmall::OnClick, this,
            [this] { controller_->Website(false); });
    // The window closes only when the controller agrees; close() then goes through closeEvent,
    // which asks the controller once more.
    connect(XP_ButtonSmall3, &korvid::TXP_ButtonSmall::OnClick, this, [this] {
        if (controller_->XP_ButtonSmall3Click())
            close();
    });
}

void TFormMain::buildBrowser() {
    PanelSelect = new korvid::TDizPanel(this);
    PanelSelect->setObjectName(QStringLiteral("PanelSelect"));
    PanelSelect->setGeometry(8, 38, 65, 20);
    QFont selectFont(QStringLiteral("Tahoma"));
    selectFont.setBold(true);
    selectFont.setUnderline(true);
    selectFont.setPixelSize(12);
    PanelSelect->setFont(selectFont);
    PanelSelect->SetCaption(QStringLiteral("File"));
    PanelSelect->setCursor(Qt::PointingHandCursor);
    // PanelSelect reads like a link: a left release over it opens PopupMenu, handled in
    // eventFilter.
    PanelSelect->installEventFilter(this);

    ImagesBox = new korvid::TDizTileView(this);
    ImagesBox->setObjectName(QStringLiteral("ImagesBox"));
    ImagesBox->setGeometry(7, 60, 489, 373);
    ImagesBox->SetSource(this);
    // The scroll position goes with the press so the controller can keep the selection's start on
    // the content while the box scrolls.
    connect(ImagesBox, &korvid::TDizTileView::OnMouseDown, this,
            [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers mods, int x, int y) {
                controller_->TileMouseDown(button, mods.testFlag(Qt::ShiftModifier), QPoint(x, y),
                                           ImagesBox->Position());
            });
    // Only a left release ends a selection; a right press opens the context menu, and
    // TileMouseDown ignores it.
    connect(ImagesBox, &korvid::TDizTileView::OnMouseUp, this,
            [this](QObject*, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
                if (button == Qt::LeftButton)
                    controller_->TileMouseUp(QPoint(x, y), ImagesBox->Position());
            });

    // The foot's link sits 11 px below the foot strip's top; its clicks are caught in eventFilter.
    Label3 = addLinkLabel(QRect(20, kHeight - kFootHeight + 11, 380, 18));

    XP_Button5 = new korvid::TGemButton(this);
    XP_Button5->setObjectName(QStringLiteral("XP_Button5"));
    XP_Button5->setGeometry(524, 406, 80, 27);
    XP_Button5->SetCaption(QStringLiteral("WebSite"));
    connect(XP_Button5, &korvid::TGemButton::OnClick, this, [this] { controller_->Website(true); });
    opensAddress(XP_Button5, suite::WebLink::Site);

    ButtonCopy = new korvid::TGemButton(this);
    ButtonCopy->setObjectName(QStringLiteral("ButtonCopy"));
    ButtonCopy->setGeometry(612, 406, 80, 27);
    QFont copyFont = ButtonCopy->font();
    copyFont.setBold(true);
    ButtonCopy->setFont(copyFont);
    ButtonCopy->SetCaption(QStringLiteral("Copy"));
    // One button for both: ButtonCopyClick stops an export that runs and starts one otherwise.
    connect(ButtonCopy, &korvid::TGemButton::OnClick, this, [this] { controller_->ButtonCopyClick(); });
}

void TFormMain::buildSidePanel() {
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(500, 38, 200, 362);

    // Each tab switches the panel before telling the controller; the Options tab changes no view,
    // and ChangeView ignores a tab that is already shown.
    auto tab = [this](const QString& caption, int x, Tab which) {
        auto* b = new korvid::TGemButtonSmall(Panel2);
        b->SetCaption(caption);
        b->setGeometry(x, 10, 62, 18);
        connect(b, &korvid::TGemButtonSmall::OnClick, this, [this, which] {
            SwitchPanel(which);
            if (which == Tab::Album)
                controller_->ChangeView(QStringLiteral("ButtonLibrary"));
            else if (which == Tab::Camera)
                controller_->ChangeView(QStringLiteral("ButtonCamera"));
        });
        return b;
    };
    // Tabs 62 px wide at x = 4, 68 and 132 leave 2 px between them.
    ButtonLibrary = tab(QStringLiteral("Albums"), 4, Tab::Album);
    ButtonCamera = tab(QStringLiteral("Camera"), 68, Tab::Camera);
    ButtonOption = tab(QStringLiteral("Options"), 132, Tab::Option);

    // The camera group and the album panel take the same place; SwitchPanel shows just one of
    // them.
    GroupCamera = new korvid::TXP_GroupBox(Panel2);
    GroupCamera->SetCaption(QStringLiteral("Camera Roll"));
    GroupCamera->setGeometry(4, 32, 190, 326);

    PanelAlbum = new korvid::TXP_GroupBox(Panel2);
    PanelAlbum->setObjectName(QStringLiteral("PanelAlbum"));
    static_cast<korvid::TXP_GroupBox*>(PanelAlbum)->SetCaption(QStringLiteral("Select Album"));
    PanelAlbum->setGeometry(4, 32, 190, 326);
    AlbumList = new korvid::TDizListBox(PanelAlbum);
    AlbumList->setObjectName(QStringLiteral("AlbumList"));
    AlbumList->setGeometry(8, 22, 174, 296);
    // After an album is picked its tiles load, and focus moves to Copy so the keyboard can start
    // the export.
    connect(AlbumList, &QListWidget::itemClicked, this, [this] {
        controller_->AlbumListClick();
        ButtonCopy->setFocus();
    });

    buildOptions();
    // The window opens on the albums tab.
    SwitchPanel(Tab::Album);
}

void TFormMain::buildOptions() {
    PanelOption = new QWidget(Panel2);
    PanelOption->setObjectName(QStringLiteral("PanelOption"));
    PanelOption->setGeometry(10, 36, 177, 317);
    PanelOption->setAutoFillBackground(true);
    QPalette pal = PanelOption->palette();
    pal.setColor(QPalette::Window, kPanelGrey);
    PanelOption->setPalette(pal);

    auto group = [this](const QString& caption, int top, int height) {
        auto* g = new korvid::TXP_GroupBox(PanelOption);
        g->SetCaption(caption);
        g->setGeometry(0, top, 177, height);
        return g;
    };
    auto radio = [](QWidget* parent, const QString& caption, int x, int y, int width) {
        auto* r = new korvid::TXP_RadioBox(parent);
        r->SetCaption(caption);
        r->SetGroupIndex(0);
        r->setGeometry(x, y, width, 17);
        return r;
    };
    auto* view = group(QStringLiteral("View"), 0, 46);
    RadioLarge = radio(view, QStringLiteral("Large"), 24, 20, 58);
    RadioSmall = radio(view, QStringLiteral("Small"), 84, 20, 58);
    // 1 is Large and 2 Small, the values albumImageArea reads from ViewCategory.
    connect(RadioLarge, &korvid::TXP_RadioBox::OnClick, this, [this] { controller_->ViewRadioClick(1); });
    connect(RadioSmall, &korvid::TXP_RadioBox::OnClick, this, [this] { controller_->ViewRadioClick(2); });

    auto* size = group(QStringLiteral("Backup Resolution"), 51, 48);
    RadioBig = radio(size, QStringLiteral("Big"), 8, 20, 50);
    RadioMid = radio(size, QStringLiteral("Mid"), 60, 20, 48);
    RadioSmallSize = radio(size, QStringLiteral("Small"), 109, 20, 60);
    const std::array<korvid::TXP_RadioBox*, 3> sizes{RadioBig, RadioMid, RadioSmallSize};
    // Index 0, 1, 2 gives resolution 1, 2, 3: Big, Mid and Small as pictureOutput reads them.
    for (int i = 0; i < 3; ++i)
        connect(sizes[size_t(i)], &korvid::TXP_RadioBox::OnClick, this,
                [this, i] { controller_->ResolutionClick(i + 1); });

    auto* path = group(QStringLiteral("Backup Path"), 104, 52);
    Path = new korvid::TDizSafeEdit(path);
    Path->setObjectName(QStringLiteral("Path"));
    // Read-only: the folder is changed only through the "..." button.
    Path->setReadOnly(true);
    Path->setGeometry(8, 22, 137, 19);
    Path->SetBorderColor(QColor(141, 141, 141));
    Path->installEventFilter(this);
    ButtonOpen = new korvid::TXP_ButtonSmall(path);
    ButtonOpen->setObjectName(QStringLiteral("ButtonOpen"));
    ButtonOpen->SetCaption(QStringLiteral("..."));
    ButtonOpen->setGeometry(145, 22, 27, 19);
    connect(ButtonOpen, &korvid::TXP_ButtonSmall::OnClick, this, [this] { controller_->ButtonOpenClick(); });

    auto* format = group(QStringLiteral("Backup File Format"), 161, 46);
    RadioJpeg = radio(format, QStringLiteral("Jpeg"), 36, 20, 50);
    RadioBmp = radio(format, QStringLiteral("BMP"), 88, 20, 50);
    // Jpeg is 2 and BMP 1; pictureOutput writes JPEG for any value but 1.
    connect(RadioJpeg, &korvid::TXP_RadioBox::OnClick, this, [this] { controller_->FileFormatClick(2); });
    connect(RadioBmp, &korvid::TXP_RadioBox::OnClick, this, [this] { controller_->FileFormatClick(1); });

    auto* full = group(QStringLiteral("Backup Full Resolution"), 212, 48);
    CheckFullResolution = new QCheckBox(QStringLiteral("If Exist, Backup Full Resolution"), full);
    CheckFullResolution->setObjectName(QStringLiteral("CheckFullResolution"));
    CheckFullResolution->setGeometry(5, 22, 170, 17);
    // The caption is long for the group's width: a narrower face keeps it whole.
    QFont small = CheckFullResolution->font();
    small.setPixelSize(11);
    small.setStretch(QFont::Condensed);
    CheckFullResolution->setFont(small);

    // What of the above an iPod touch's pictures follow: the choices would otherwise seem to
    // be ignored for them.
    TouchNote = new QLabel(kTouchOptionsNote, PanelOption);
    TouchNote->setObjectName(QStringLiteral("TouchNote"));
    TouchNote->setWordWrap(true);
    TouchNote->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont noteFont = TouchNote->font();
    noteFont.setPixelSize(10);
    TouchNote->setFont(noteFont);
    TouchNote->setGeometry(4, 264, 170, 52);

    // As designed, before the settings are applied.
    RadioBig->SetChecked(true);
    RadioBmp->SetChecked(true);
    RadioLarge->SetChecked(true);
}

void TFormMain::buildMenus() {
    PopupMenu = new korvid::TDizPopupMenu(this);
    InnerPopupMenu = new korvid::TDizPopupMenu(this);
    auto item = [this](const QString& caption, const QKeySequence& keys, auto slot) {
        auto* a = new QAction(caption, this);
        // An action without keys gets no shortcut and stays only in the menus.
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a); // the shortcuts work while the menu is closed
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    Copy1 = item(QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C),
                 [this] { controller_->CopyOutPhoto(); });
    Stop1 = item(QStringLiteral("Stop"), {}, [this] { controller_->StopClick(); });
    // Stop stays disabled until setCopying(true) turns it on.
    Stop1->setEnabled(false);
    SelectAll1 = item(QStringLiteral("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A),
                      [this] { controller_->SelectAllClick(); });
    InvertSelect1 = item(QStringLiteral("Invert Select"), QKeySequence(Qt::CTRL | Qt::Key_I),
                         [this] { controller_->InvertSelectClick(); });
    ClearSelect1 = item(QStringLiteral("Clear Select"), QKeySequence(Qt::CTRL | Qt::Key_N),
                        [this] { controller_->ClearSelectClick(); });
    Help1 = item(QStringLiteral("Help"), {}, [this] { controller_->Website(false); });
    CheckUpdate1 = item(QStringLiteral("Check &Update"), {}, [this] { controller_->UpdateRequest(false); });
    opensAddress(Help1, suite::WebLink::Site);
    opensAddress(CheckUpdate1, suite::WebLink::UpdateService);
    // Both menus hold the same action objects, so enabling or disabling one shows in both.
    for (QAction* a : {Copy1, Stop1, SelectAll1, InvertSelect1, ClearSelect1}) {
        PopupMenu->addAction(a);
        InnerPopupMenu->addAction(a);
    }
    PopupMenu->addSeparator();
    PopupMenu->addAction(Help1);
    PopupMenu->addAction(CheckUpdate1);
    // InnerPopupMenu opens over the tiles themselves; PopupMenu, which adds Help and Update, opens
    // from "File".
    InnerPopupMenu->AttachTo(ImagesBox->viewport());
}

void TFormMain::SwitchPanel(Tab tab) {
    tab_ = tab;
    PanelAlbum->setVisible(tab == Tab::Album);
    AlbumList->setVisible(tab == Tab::Album);
    PanelOption->setVisible(tab == Tab::Option);
    GroupCamera->setVisible(tab == Tab::Camera);
    styleTabs();
}

void TFormMain::styleTabs() {
    const std::array<std::pair<korvid::TGemButtonSmall*, Tab>, 3> tabs{
        {{ButtonLibrary, Tab::Album}, {ButtonCamera, Tab::Camera}, {ButtonOption, Tab::Option}}};
    for (auto [button, which] : tabs) {
        const bool active = which == tab_;
        suite::styleTab(button, active);
        // The active tab starts 2 px higher and is 2 px taller, so every tab's bottom edge stays
        // at y = 28.
        button->setGeometry(button->x(), active ? 8 : 10, button->width(), active ? 20 : 18);
    }
}

// Drawn on the skinned face before the children are painted over it.
void TFormMain::paintOverFace(QPainter& p) {
    // The program's mark before the title: a small picture frame on a rounded badge.
    const QRect badge(10, 7, 22, 20);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(75, 149, 229));
    p.drawRoundedRect(badge, 5, 5);
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    // The frame is the badge inset by 5 px; the two lines below meet at the badge's centre and
    // draw a peak inside it.
    p.drawRect(QRectF(badge).adjusted(5, 5, -5, -5));
    p.drawLine(QPointF(badge.left() + 6, badge.bottom() - 6),
               QPointF(badge.center().x(), badge.center().y()));
    p.drawLine(QPointF(badge.center().x(), badge.center().y()),
               QPointF(badge.right() - 6, badge.bottom() - 6));
    // The card under the side panel follows Panel2's geometry, so moving the panel moves it too.
    suite::paintCard(p, Panel2->geometry());
}

// ---------------------------------------------------------------------------------------------
// MainView

void TFormMain::setNotifierCaption(const QString& text) {
    Notifier->SetCaption(text);
    // Long loops show their progress at once, but a thousand immediate paints in a row would cost
    // more than the work they report: at most one every 40 ms, the rest with the next paint.
    if (!notifierPainted_.isValid() || notifierPainted_.elapsed() >= 40) {
        Notifier->repaint();
        notifierPainted_.start();
    }
}

void TFormMain::setAlbumList(const QStringList& names, int selected) {
    AlbumList->clear();
    AlbumList->addItems(names);
    // An out-of-range row, such as -1, leaves no album current; selectedAlbum then returns -1 and
    // LoadAlbumTiles shows its "No image" caption.
    if (selected >= 0 && selected < names.size())
        AlbumList->setCurrentRow(selected);
}

int TFormMain::selectedAlbum() const {
    return AlbumList->currentRow();
}

void TFormMain::showTiles(int count, const korvid::TileGrid& grid, int position) {
    ImagesBox->SetTiles(count, grid, position);
}

void TFormMain::updateTile(int index) {
    ImagesBox->UpdateTile(index);
}

void TFormMain::updateTiles() {
    ImagesBox->UpdateTiles();
}

int TFormMain::tilePosition() const {
    return ImagesBox->Position();
}

int TFormMain::tileAreaWidth() const {
    return ImagesBox->AreaWidth();
}

// The tile view pulls pictures and states through these callbacks, since SetSource made this
// window its source; each goes straight to the controller.
QImage TFormMain::TilePicture(int index) {
    return controller_->tilePicture(index);
}

bool TFormMain::TileSelected(int index) const {
    return controller_->tileSelected(index);
}

bool TFormMain::TileUnreadable(int index) const {
    return controller_->tileUnreadable(index);
}

// The view reports which tiles are on screen; the controller uses it for the first screen of a set
// and for the picture cache.
void TFormMain::TilesInView(int first, int last) {
    controller_->tilesInView(first, last);
}

void TFormMain::serveEvents() {
    // Every 25 ms is soon enough for a click, and spares a thousand-photo loop a paint of the
    // window for each photo.
    if (!served_.isValid() || served_.elapsed() >= 25) {
        // Events served here may run a Stop click or a close; the export loop checks Copying and
        // closing_ after each call.
        QCoreApplication::processEvents();
        served_.start();
    }
}

void TFormMain::setCopying(bool copying) {
    // During an export the Copy button shows "Stop", and the menu swaps which of Copy and Stop can
    // be chosen.
    ButtonCopy->SetCaption(copying ? QStringLiteral("Stop") : QStringLiteral("Copy"));
    Stop1->setEnabled(copying);
    Copy1->setEnabled(!copying);
}

void TFormMain::showOptions(const OptionValues& v) {
    const std::array<korvid::TXP_RadioBox*, 3> sizes{RadioBig, RadioMid, RadioSmallSize};
    // A resolution or format outside the known values leaves the radios as buildOptions set them.
    if (v.resolution >= 1 && v.resolution <= 3)
        sizes[size_t(v.resolution - 1)]->SetChecked(true);
    if (v.fileFormat == 1)
        RadioBmp->SetChecked(true);
    else if (v.fileFormat == 2)
        RadioJpeg->SetChecked(true);
    if (v.viewCategory == 1)
        RadioLarge->SetChecked(true);
    else if (v.viewCategory == 2)
        RadioSmall->SetChecked(true);
    CheckFullResolution->setChecked(v.backupFullResolution);
    setPathText(v.savePath);
}

void TFormMain::setPathText(const QString& path) {
    Path->setText(path);
    // The start of a long path stays in view instead of its end.
    Path->setCursorPosition(0);
}

bool TFormMain::fullResolutionChecked() const {
    return CheckFullResolution->isChecked();
}

void TFormMain::setTitleText(const QString& text) {
    Label2->setText(text);
}

void TFormMain::setLinkLabel(const QString& caption) {
    Label3->setText(caption);
}

void TFormMain::showReport(const QString& folder, const ExportReport& what) {
    TFormReport* report = formReport();
    report->SetFolder(folder);
    report->SetReport(what);
    // Modal: exportFinished waits here until the report window is answered.
    report->exec();
}

void TFormMain::bringToFront() {
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TFormMain::closeWindow() {
    // Queued, so the close runs once the current handler, such as an export's end, has returned.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Events

void TFormMain::firstShown() {
    controller_->FormShow();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // The controller may refuse, for example while copying, and the window then stays open.
    if (!controller_->XP_ButtonSmall3Click()) {
        event->ignore();
        return;
    }
    // FormClose runs once, even when a later close event arrives.
    if (!closing_) {
        closing_ = true;
        controller_->FormClose();
    }
    event->accept();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Wheel) {
        auto* w = qobject_cast<QWidget*>(watched);
        // The filter sees every window's events; only widgets inside this window scroll the tiles,
        // so the report window's wheel is left alone.
        if (w && w->window() == this) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->angleDelta().y() != 0)
                ImagesBox->ScrollLines(wheel->angleDelta().y() > 0 ? -1 : 1);
            // Consumed, so the album list and the other widgets never scroll on their own,
            // horizontal turns included.
            return true;
        }
        return false;
    }
    if ((watched == PanelSelect || watched == Label3) && type == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The release must still lie inside the widget, so a press dragged off it does nothing.
        if (mouse->button() == Qt::LeftButton &&
            static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) {
            if (watched == PanelSelect)
                PopupMenu->Popup(mapToGlobal(PanelSelect->geometry().bottomLeft()).x(),
                                 mapToGlobal(PanelSelect->geometry().bottomLeft()).y() + 1);
            else
                controller_->Label3Click();
            return true;
        }
        return false;
    }
    if (watched == Path && type == QEvent::Enter)
        Path->setToolTip(Path->text()); // the whole folder, when the field is too narrow for it
    return false;
}

} // namespace photo
