// Choosing a station or a tab by other means than the mouse: the keyboard, the desktop's
// media controls and the tray menu come through here to the selector's and the strip's
// own handlers, so each choice does everything a press does.
#include "ui/main_window.h"

namespace velora::ui {

void TForm1::chooseStation(int index) {
    if (index < 0 || index >= cb_radyosec->count()) {
        return;
    }
    cb_radyosec->setCurrentIndex(index);
    cb_radyosecCloseUp();
}

void TForm1::chooseNeighbourStation(int step) {
    const int count = cb_radyosec->count();
    if (count == 0) {
        return;
    }
    const int from = cb_radyosec->currentIndex();
    if (from < 0) {
        // Nothing chosen yet: the first station comes next, the last one before.
        chooseStation(step > 0 ? 0 : count - 1);
        return;
    }
    chooseStation(((from + step) % count + count) % count);
}

int TForm1::currentTab() const {
    const QWidget* panels[] = {panel_yayin, Panel_yayinakisi, panel_duyurular, panel_mesaj,
                               panel_iletisim};
    for (int i = 0; i < 5; ++i) {
        if (!panels[i]->isHidden()) {
            return i + 1;
        }
    }
    return 1;
}

void TForm1::selectTab(int n) {
    if (n >= 1 && n <= 5) {
        // The middle of the tab's 64-pixel zone.
        tabMouseDown(Qt::LeftButton, (n - 1) * 64 + 32, 28);
    }
}

}  // namespace velora::ui
