#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

namespace korvid {

// A picture control: the windows' frame pieces and, in the photo program, the thumbnail tile.
// It can carry a selection mark and a caption drawn over the picture. The `Captioned` variant
// marks a selected picture with the overlay picture "MASKPNG" once `setMaskPng` loaded it, and
// nothing otherwise; the `PhotoTile` variant marks it with a red frame and draws no caption.
class TDizImage : public QWidget {
    Q_OBJECT
public:
    enum class Variant { Captioned, PhotoTile };

    explicit TDizImage(QWidget* parent = nullptr, Variant variant = Variant::Captioned);

    Variant ImageVariant() const { return variant_; }
    QImage Picture() const { return picture_; }
    void SetPicture(const QImage& picture);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool stretch);
    bool Selected() const { return FSelected; }
    void SetSelected(bool value);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value);

    void setMaskPng();
    bool HasMask() const { return MaskPng.has_value(); }

    // Free slots for the photo program.
    QString PathIniPhone;
    int ImageID = 0;
    int Tag = 0;

    static QColor FrameColor() { return QColor(255, 0, 0); }

Q_SIGNALS:
    void OnMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void OnMouseUp(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Variant variant_;
    QImage picture_;
    bool stretch_ = false;
    bool FSelected = false;
    QString FCaption;
    std::optional<QImage> MaskPng;
};

} // namespace korvid
