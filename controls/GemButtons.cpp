/*
 * Maps each button kind to its skin strip name; three kinds switch to the shared LUNA_BUTTON strip
 * when Luna() is set, while TGemButton always keeps its own.
 */
#include "GemButtons.h"

namespace korvid {

namespace {
QString lunaOr(bool luna, const char* name) {
    return luna ? QStringLiteral("LUNA_BUTTON") : QString::fromLatin1(name);
}
} // namespace

QString TGemButtonSmall::SkinName() const {
    return lunaOr(Luna(), "GemBUTTONSMALL");
}
QString TGemButton::SkinName() const {
    return QStringLiteral("GemBUTTON");
}
QString TGemButtonList::SkinName() const {
    return lunaOr(Luna(), "GemBUTTONLIST");
}
QString TXP_ButtonSmall::SkinName() const {
    return lunaOr(Luna(), "XPBUTTONSMALL");
}

} // namespace korvid
