#pragma once

#include <QLineEdit>

namespace korvid {

// A flat edit with a one-pixel border of its own colour. Enabled it is white (or BackColor),
// disabled it takes DisabledColor.
class TDizCustomEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDizCustomEdit(QWidget* parent = nullptr);

    QColor BackColor() const { return backColor_; }
    void SetBackColor(const QColor& color);
    QColor BorderColor() const { return borderColor_; }
    void SetBorderColor(const QColor& color);
    QColor DisabledColor() const { return disabledColor_; }
    void SetDisabledColor(const QColor& color);
    // The colour the edit is filled with now.
    QColor Color() const;
    // Set while the edit has the focus.
    bool Entered() const { return entered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setColor(const QColor& color);

    QColor backColor_ = Qt::white;
    QColor borderColor_ = QColor(141, 141, 141);
    QColor disabledColor_ = QColor(236, 236, 236);
    bool entered_ = false;
};

// The export folder field and search fields: characters that would break the texts they end up
// in are replaced as they are typed or pasted: "'" by a double quote, "[" by "(", "]" by ")".
// Text the program sets (a folder name it read back) is shown as it is, also when the user
// then types into it.
class TDizSafeEdit : public TDizCustomEdit {
    Q_OBJECT
public:
    explicit TDizSafeEdit(QWidget* parent = nullptr);

    static QString SafeText(QString text);

private:
    void userEdited(const QString& text);

    QString shown_; // the text before the edit being handled
};

} // namespace korvid
