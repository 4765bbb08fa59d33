#pragma once

// The music window's measures that more than one of TFormMain's files needs.

namespace music::layout {

constexpr int kTitleHeight = 40;
constexpr int kFootHeight = 54;
constexpr int kListColumnWidth = 200;
constexpr int kRowHeight = 18;
constexpr int kTabsLeft = 8;

} // namespace music::layout
