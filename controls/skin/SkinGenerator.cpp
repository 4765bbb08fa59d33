// korvid-skingen: draws the skin pictures of the control set into PNG files at build time.
//
// Every strip is a row of equal frames. Button strips hold the paint states in the order
// normal, pressed, disabled, hot, focused; the radio strip holds normal, checked, disabled,
// disabled checked, hot, hot checked. The artwork is drawn here rather than shipped, so a
// change of look is a reviewable change of code.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

const QColor kAccent(75, 149, 229);

struct ButtonLook {
    QColor border;
    QColor top;
    QColor bottom;
    QColor inner; // second outline inside the border; invalid for none
};

// Normal, pressed, disabled, hot, focused.
const ButtonLook kLightLooks[5] = {
    {QColor(168, 176, 189), QColor(253, 253, 254), QColor(230, 234, 240), QColor()},
    {QColor(62, 120, 190), QColor(196, 214, 238), QColor(216, 229, 246), QColor()},
    {QColor(196, 199, 205), QColor(222, 224, 228), QColor(222, 224, 228), QColor()},
    {kAccent, QColor(255, 255, 255), QColor(222, 236, 252), QColor()},
    {kAccent, QColor(253, 253, 254), QColor(230, 234, 240), QColor(176, 206, 242)},
};

const ButtonLook kLunaLooks[5] = {
    {QColor(0, 60, 116), QColor(255, 255, 255), QColor(214, 208, 197), QColor()},
    {QColor(0, 60, 116), QColor(205, 202, 195), QColor(240, 240, 234), QColor()},
    {QColor(201, 199, 186), QColor(245, 244, 234), QColor(245, 244, 234), QColor()},
    {QColor(0, 60, 116), QColor(255, 255, 255), QColor(214, 208, 197), QColor(248, 179, 48)},
    {QColor(0, 60, 116), QColor(255, 255, 255), QColor(214, 208, 197), QColor(125, 162, 206)},
};

using FramePainter = std::function<void(QPainter&, const QRectF&, int state)>;

QImage strip(int width, int height, int frames, const FramePainter& paint) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int fw = width / frames;
    for (int s = 0; s < frames; ++s) {
        p.save();
        p.translate(s * fw, 0);
        paint(p, QRectF(0, 0, fw, height), s);
        p.restore();
    }
    return image;
}

QPainterPath rounded(const QRectF& r, qreal radius, bool flatBottom) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    if (flatBottom) {
        QPainterPath square;
        square.addRect(r.adjusted(0, r.height() / 2, 0, 0));
        path = path.united(square);
    }
    return path;
}

void paintButton(QPainter& p, const QRectF& frame, const ButtonLook& look, qreal radius, bool flatBottom) {
    const QRectF outer = frame.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(frame.topLeft(), frame.bottomLeft());
    fill.setColorAt(0, look.top);
    fill.setColorAt(1, look.bottom);
    p.setPen(QPen(look.border, 1));
    p.setBrush(fill);
    p.drawPath(rounded(outer, radius, flatBottom));
    if (look.inner.isValid()) {
        p.setPen(QPen(look.inner, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(rounded(outer.adjusted(1, 1, -1, -1), radius - 1, flatBottom));
    }
}

void paintGloss(QPainter& p, const QRectF& frame, int state) {
    if (state == 1 || state == 2)
        return;
    QRectF upper = frame.adjusted(2, 2, -2, -frame.height() / 2);
    QLinearGradient g(upper.topLeft(), upper.bottomLeft());
    g.setColorAt(0, QColor(255, 255, 255, 150));
    g.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(upper, 2, 2);
}

FramePainter lightButton(qreal radius, bool flatBottom = false) {
    return [=](QPainter& p, const QRectF& r, int s) {
        paintButton(p, r, kLightLooks[s], radius, flatBottom);
    };
}

void lunaButton(QPainter& p, const QRectF& r, int s) {
    paintButton(p, r, kLunaLooks[s], 3, false);
    paintGloss(p, r, s);
}

void button2(QPainter& p, const QRectF& r, int s) {
    const ButtonLook look =
        s == 0 ? ButtonLook{QColor(24, 78, 148), QColor(80, 150, 226), QColor(40, 104, 182), {}}
               : ButtonLook{QColor(18, 60, 116), QColor(34, 92, 164), QColor(58, 124, 204), {}};
    paintButton(p, r, look, 4, false);
    if (s == 0)
        paintGloss(p, r, s);
}

// Antialiased edges are blended against the group box colour, the radio box's own default
// background, and everything left uncovered becomes the magenta key.
void keyOnMagenta(QImage& image, const QColor& under) {
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(qUnpremultiply(line[x]));
            if (c.alpha() == 0) {
                line[x] = qRgb(255, 0, 255);
                continue;
            }
            const qreal a = c.alphaF();
            line[x] = qRgb(qRound(c.red() * a + under.red() * (1 - a)),
                           qRound(c.green() * a + under.green() * (1 - a)),
                           qRound(c.blue() * a + under.blue() * (1 - a)));
            if (line[x] == qRgb(255, 0, 255))
                line[x] = qRgb(254, 0, 255);
        }
    }
}

void radio(QPainter& p, const QRectF& r, int s) {
    const bool checked = s == 1 || s == 3 || s == 5;
    const bool disabled = s == 2 || s == 3;
    const bool hot = s >= 4;
    const QRectF circle = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
    fill.setColorAt(0, disabled ? QColor(238, 238, 238) : QColor(255, 255, 255));
    fill.setColorAt(1, disabled ? QColor(228, 228, 228) : QColor(226, 232, 240));
    const QColor border = disabled ? QColor(186, 186, 186) : hot || checked ? kAccent : QColor(122, 134, 150);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawEllipse(circle);
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(disabled ? QColor(160, 160, 160) : kAccent);
        p.drawEllipse(r.center(), 2.6, 2.6);
    }
}

void panelGlyph(QPainter& p, const QRectF& r, int) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(246, 248, 251));
    g.setColorAt(1, QColor(221, 229, 239));
    p.fillRect(r, g);
    p.setPen(QColor(190, 201, 216));
    p.drawLine(QPointF(r.left(), r.bottom() - 0.5), QPointF(r.right(), r.bottom() - 0.5));
}

void selectionMask(QPainter& p, const QRectF& r, int) {
    p.setPen(QPen(QColor(75, 149, 229, 220), 4));
    p.setBrush(QColor(75, 149, 229, 60));
    p.drawRect(r.adjusted(2, 2, -2, -2));
}

bool save(const QImage& image, const QString& dir, const char* name) {
    const QString path = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "ERROR: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Raster painting without text needs no application object, so the generator also runs on
    // a build machine without any display.
    if (argc != 2) {
        std::fprintf(stderr, "Usage: korvid-skingen OUTPUT_FOLDER\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);

    QImage radios = strip(78, 13, 6, radio);
    keyOnMagenta(radios, QColor(248, 246, 230));

    const bool ok = save(strip(125, 22, 5, lightButton(4)), dir, "GemBUTTONSMALL") &&
                    save(strip(100, 27, 5, lunaButton), dir, "LUNA_BUTTON") &&
                    save(strip(80, 29, 5, lightButton(5)), dir, "GemBUTTON") &&
                    save(strip(80, 16, 5, lightButton(4, true)), dir, "GemBUTTONLIST") &&
                    save(strip(80, 19, 5, lightButton(3)), dir, "XPBUTTONSMALL") &&
                    save(strip(32, 24, 2, button2), dir, "BUTTON2") && save(radios, dir, "XPRADIOBOX") &&
                    save(strip(16, 24, 1, panelGlyph), dir, "DIZPANEL") &&
                    save(strip(64, 64, 1, selectionMask), dir, "MASKPNG");
    return ok ? 0 : 1;
}
