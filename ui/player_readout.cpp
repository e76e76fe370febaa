/*
 * Read-only accessors over the window: each reads one widget or field of the form it is given and
 * returns a fresh value, leaving the form unchanged.
 */
#include "ui/player_readout.h"

#include "service/text_rules.h"
#include "ui/main_window.h"

namespace velora::ui {

QString heardTitle(const TForm1& form) {
    return service::trimmedText(form.edt_2->text());
}

bool stationPlaying(const TForm1& form) {
    return form.lbl_playTag != 0;
}

// The names come from the combo box in its order.
QStringList stationNames(const TForm1& form) {
    QStringList names;
    for (int i = 0; i < form.cb_radyosec->count(); ++i) {
        names.append(form.cb_radyosec->itemText(i));
    }
    return names;
}

int chosenStation(const TForm1& form) {
    return form.cb_radyosec->currentIndex();
}

}  // namespace velora::ui
