// The export's dialog and its place beside the copy button.

#include "ExportLibraryUi.h"

#include "DizMenus.h"
#include "ExportPlan.h"
#include "FrmMain.h"
#include "GemButtons.h"
#include "MainController.h"
#include "Prompter.h"
#include "Song.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

namespace music {

namespace {

using korvid::exporting::NamingTemplate;

constexpr int kFootHeight = 50;
const QColor kErrorText(176, 32, 32);
const QColor kHintText(96, 104, 116);

QLabel* fieldLabel(QWidget* parent, const QString& text, int y) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(16, y, 84, 24);
    return label;
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The dialog

ExportLibraryDialog::ExportLibraryDialog(korvid::Prompter& prompter, QWidget* mainWindow)
    : ReportFrame(mainWindow, QSize(kWidth, kHeight), QStringLiteral("FormExport"),
                  QStringLiteral("Export library"), kFootHeight),
      prompter_(prompter) {
    const int fieldLeft = 104;
    const int fieldWidth = kWidth - fieldLeft - 16;
    int y = kTitleHeight + 16;

    fieldLabel(this, QStringLiteral("Folder"), y);
    FolderEdit = new QLineEdit(this);
    FolderEdit->setObjectName(QStringLiteral("FolderEdit"));
    FolderEdit->setGeometry(fieldLeft, y, fieldWidth - 34, 24);
    FolderEdit->setPlaceholderText(QStringLiteral("A folder on the computer"));
    BrowseButton = new korvid::TXP_ButtonSmall(this);
    BrowseButton->setObjectName(QStringLiteral("BrowseButton"));
    BrowseButton->SetCaption(QStringLiteral("..."));
    BrowseButton->setToolTip(QStringLiteral("Choose the folder"));
    BrowseButton->setGeometry(kWidth - 16 - 28, y, 28, 24);

    y += 36;
    fieldLabel(this, QStringLiteral("Names"), y);
    TemplateEdit = new QLineEdit(this);
    TemplateEdit->setObjectName(QStringLiteral("TemplateEdit"));
    TemplateEdit->setGeometry(fieldLeft, y, fieldWidth, 24);
    TemplateError = new QLabel(this);
    TemplateError->setObjectName(QStringLiteral("TemplateError"));
    TemplateError->setGeometry(fieldLeft, y + 26, fieldWidth, 34);
    TemplateError->setWordWrap(true);
    QFont small = TemplateError->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    TemplateError->setFont(small);

    y += 64;
    Preview = new QLabel(this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setGeometry(fieldLeft, y, fieldWidth, 34);
    Preview->setWordWrap(true);
    Preview->setFont(small);
    setTextColour(Preview, kHintText);

    y += 40;
    PlaylistsBox = new QCheckBox(QStringLiteral("Write the playlists as M3U8 files"), this);
    PlaylistsBox->setObjectName(QStringLiteral("PlaylistsBox"));
    PlaylistsBox->setGeometry(fieldLeft, y, fieldWidth, 24);
    y += 28;
    ArtBox = new QCheckBox(QStringLiteral("Write each album's art as cover.jpg"), this);
    ArtBox->setObjectName(QStringLiteral("ArtBox"));
    ArtBox->setGeometry(fieldLeft, y, fieldWidth, 24);
    y += 28;
    RatingsBox = new QCheckBox(QStringLiteral("Write ratings and play counts into the songs' tags"), this);
    RatingsBox->setObjectName(QStringLiteral("RatingsBox"));
    RatingsBox->setToolTip(
        QStringLiteral("Without it each song is copied byte for byte as the iPod keeps it."));
    RatingsBox->setGeometry(fieldLeft, y, fieldWidth, 24);

    ExportButton = new korvid::TGemButton(this);
    ExportButton->setObjectName(QStringLiteral("ExportButton"));
    ExportButton->SetCaption(QStringLiteral("Export"));
    ExportButton->setGeometry(kWidth - 12 - 90, kHeight - kFootHeight + 8, 90, 30);
    ExportButton->SetDefault(true);
    CancelButton = new korvid::TGemButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->SetCaption(QStringLiteral("Cancel"));
    CancelButton->setGeometry(kWidth - 12 - 90 - 8 - 90, kHeight - kFootHeight + 8, 90, 30);
    CancelButton->SetCancel(true);

    connect(FolderEdit, &QLineEdit::textChanged, this, &ExportLibraryDialog::check);
    connect(TemplateEdit, &QLineEdit::textChanged, this, &ExportLibraryDialog::check);
    connect(BrowseButton, &korvid::TXP_ButtonSmall::OnClick, this, &ExportLibraryDialog::BrowseButtonClick);
    connect(ExportButton, &korvid::TGemButton::OnClick, this, [this] {
        if (problem().isEmpty())
            accept();
    });
    connect(CancelButton, &korvid::TGemButton::OnClick, this, &QDialog::reject);
}

void ExportLibraryDialog::setRequest(const ExportRequest& request, const korvid::TSong* sample) {
    sample_ = sample ? std::make_unique<korvid::TSong>(*sample) : nullptr;
    FolderEdit->setText(request.folder);
    TemplateEdit->setText(request.templateText);
    PlaylistsBox->setChecked(request.playlists);
    ArtBox->setChecked(request.art);
    RatingsBox->setChecked(request.ratings);
    check();
}

ExportRequest ExportLibraryDialog::request() const {
    ExportRequest r;
    r.folder = QDir::cleanPath(FolderEdit->text().trimmed());
    r.templateText = TemplateEdit->text();
    r.playlists = PlaylistsBox->isChecked();
    r.art = ArtBox->isChecked();
    r.ratings = RatingsBox->isChecked();
    return r;
}

QString ExportLibraryDialog::problem() const {
    QString why;
    if (!NamingTemplate::parse(TemplateEdit->text(), &why))
        return why;
    const QString folder = FolderEdit->text().trimmed();
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return QStringLiteral("Choose the folder to export to.");
    return {};
}

void ExportLibraryDialog::check() {
    QString why;
    const auto naming = NamingTemplate::parse(TemplateEdit->text(), &why);
    if (naming) {
        TemplateError->setText(QStringLiteral("Fields: {artist} {albumartist} {album} {track} {disc} "
                                              "{title} {genre} {year} {ext}"));
        setTextColour(TemplateError, kHintText);
        Preview->setText(sample_ ? QStringLiteral("For example: ") + naming->render(*sample_) : QString());
    } else {
        TemplateError->setText(why);
        setTextColour(TemplateError, kErrorText);
        Preview->clear();
    }
    ExportButton->setEnabled(problem().isEmpty());
}

void ExportLibraryDialog::BrowseButtonClick() {
    korvid::Prompter::FolderRequest r;
    r.title = QStringLiteral("Select Directory...");
    r.statusText = QStringLiteral("The library is exported below this folder.");
    r.startFolder = FolderEdit->text().trimmed().isEmpty() ? QDir::homePath() : FolderEdit->text().trimmed();
    if (const auto chosen = prompter_.pickFolder(r))
        FolderEdit->setText(chosen->path);
}

// ---------------------------------------------------------------------------------------------
// Beside the copy button

ExportLibraryUi::ExportLibraryUi(TFormMain& form, MainController& controller, korvid::Prompter& prompter)
    : form_(form), controller_(controller), prompter_(prompter), choice_(ExportChoice::read()),
      job_(std::make_unique<LibraryExport>(controller, form, prompter)) {
    ButtonCopyChoice = new korvid::TGemButton(&form);
    ButtonCopyChoice->setObjectName(QStringLiteral("ButtonCopyChoice"));
    ButtonCopyChoice->SetCaption(QString(QChar(0x25BE)));
    ButtonCopyChoice->setToolTip(QStringLiteral("Copy the selection, or export the whole library"));
    const QRect copy = form.ButtonCopy->geometry();
    ButtonCopyChoice->setGeometry(copy.left() - 4 - 28, copy.top(), 28, copy.height());

    CopyChoiceMenu = new korvid::TDizPopupMenu(&form);
    ChooseCopy = CopyChoiceMenu->addAction(QStringLiteral("Copy"), this, [this] { ChooseCopyClick(); });
    ChooseExport = CopyChoiceMenu->addAction(QStringLiteral("Export library..."), this,
                                             [this] { ExportLibraryClick(); });
    ChooseCopy->setCheckable(true);
    ChooseExport->setCheckable(true);
    connect(CopyChoiceMenu, &korvid::TDizPopupMenu::OnPopup, this, [this] { choiceMenuPopup(); });
    connect(ButtonCopyChoice, &korvid::TGemButton::OnClick, this, [this] {
        // Above the button: it sits at the window's foot.
        const QPoint at = ButtonCopyChoice->mapToGlobal(QPoint(0, -CopyChoiceMenu->sizeHint().height()));
        CopyChoiceMenu->Popup(at.x(), at.y());
    });
    refreshCaption();
}

ExportLibraryUi::~ExportLibraryUi() {
    stopForExit();
}

void ExportLibraryUi::stopForExit() {
    job_->stopForExit();
}

ExportLibraryDialog* ExportLibraryUi::dialog() {
    if (!dialog_) {
        dialog_ = new ExportLibraryDialog(prompter_, &form_);
        connect(dialog_, &suite::ReportFrame::WebsiteRequested, this, [this] { controller_.Website(); });
    }
    return dialog_;
}

QString ExportLibraryUi::caption(const QString& controllerCaption) const {
    if (choice_.exportLibrary && controllerCaption == QLatin1String("Copy"))
        return QStringLiteral("Export");
    return controllerCaption;
}

void ExportLibraryUi::refreshCaption() {
    // Straight to the button: while this is being made, the window cannot ask it yet.
    if (!controller_.Copying())
        form_.ButtonCopy->SetCaption(caption(QStringLiteral("Copy")));
}

bool ExportLibraryUi::ButtonCopyClick() {
    if (job_->running())
        return StopClick();
    if (controller_.Copying() || !choice_.exportLibrary)
        return false;
    ExportLibraryClick();
    return true;
}

bool ExportLibraryUi::StopClick() {
    return job_->StopClick();
}

void ExportLibraryUi::choiceMenuPopup() {
    const bool idle = !controller_.Copying();
    ChooseCopy->setChecked(!choice_.exportLibrary);
    ChooseExport->setChecked(choice_.exportLibrary);
    ChooseCopy->setEnabled(idle);
    const QString why = job_->unavailableReason();
    ChooseExport->setEnabled(idle && why.isEmpty());
    ChooseExport->setToolTip(why);
}

void ExportLibraryUi::ChooseCopyClick() {
    if (controller_.Copying())
        return;
    choice_.exportLibrary = false;
    choice_.write();
    refreshCaption();
}

void ExportLibraryUi::ExportLibraryClick() {
    if (controller_.Copying())
        return;
    if (const QString why = job_->unavailableReason(); !why.isEmpty()) {
        controller_.ShowNotifier(why);
        return;
    }
    ExportRequest proposed;
    proposed.folder = choice_.folder;
    proposed.templateText = choice_.templateText;
    proposed.playlists = choice_.playlists;
    proposed.art = choice_.art;
    proposed.ratings = choice_.ratings;
    const QVector<korvid::TSong>& songs = controller_.iPhone().Songs;
    ExportLibraryDialog* d = dialog();
    d->setRequest(proposed, songs.isEmpty() ? nullptr : &songs.first());
    if (d->exec() != QDialog::Accepted)
        return;
    // The dialog lets events through: the player may have gone or a job started meanwhile.
    const ExportRequest request = d->request();
    choice_.exportLibrary = true;
    choice_.folder = request.folder;
    choice_.templateText = request.templateText;
    choice_.playlists = request.playlists;
    choice_.art = request.art;
    choice_.ratings = request.ratings;
    choice_.write();
    refreshCaption();
    job_->start(request);
}

} // namespace music
