// The music window's category tabs: which list shows, and how the tab row looks.

#include "FrmMain.h"

#include "DizGrids.h"
#include "FormSkin.h"
#include "FrmMainLayout.h"
#include "GemButtons.h"

namespace music {

namespace {

using namespace layout;

// Tab widths, chosen and not chosen, in the row's order: Artist, Album, PlayList, FileType.
constexpr int kTabChosenWidth[4] = {51, 46, 50, 63};
constexpr int kTabOtherWidth[4] = {45, 40, 44, 57};

} // namespace

void TFormMain::styleTabs(int chosen) {
    int left = kTabsLeft; // the artist tab keeps its place; the others follow it
    for (int i = 0; i < 4; ++i) {
        korvid::TGemButtonSmall* tab = tabs_[i];
        const bool on = i == chosen;
        const int width = on ? kTabChosenWidth[i] : kTabOtherWidth[i];
        tab->setGeometry(left, on ? 6 : 8, width, on ? 20 : 18);
        suite::styleTab(tab, on);
        left += width;
    }
}

void TFormMain::CategoryTabClick(int list) {
    if (controller_->Copying())
        return;
    for (int i = 0; i < 4; ++i)
        if (i != list)
            ClearSelectCategoryClick(i);
    SelectAllCategoryClick(list);
    styleTabs(list);
    for (int i = 0; i < 4; ++i)
        lists_[i]->setVisible(i == list);
    chosen_ = list;
}

void TFormMain::showInitialCategoryView() {
    ArtistList->show();
    AlbumList->hide();
    FileTypeList->hide();
    chosen_ = kArtists;
}

void TFormMain::setListVisible(int list, bool visible) {
    if (list >= 0 && list < 4)
        lists_[list]->setVisible(visible);
}

} // namespace music
