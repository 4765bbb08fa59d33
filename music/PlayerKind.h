#pragma once

namespace music {

// How the music program reaches the current player.
enum TiPodType { itiPodTouch = 0, itiPodMAC = 1, itiPodWindows = 2, itNone = 3 };

} // namespace music
