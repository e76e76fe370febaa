#pragma once
// What the keyboard handling and the accessibility layer read of the player: the title
// as heard, whether a station plays, the stations and the chosen one. They read it
// through these functions only, so the window's state holders stay its own.
//
// Thread: main thread only.

#include <QString>
#include <QStringList>

namespace velora::ui {

class TForm1;

// The title now playing, trimmed; empty before the first one.
QString heardTitle(const TForm1& form);
// Whether a station plays (the play/stop button shows its stop face).
bool stationPlaying(const TForm1& form);
// The directory's station names in order, and the index of the chosen one (-1: none).
QStringList stationNames(const TForm1& form);
int chosenStation(const TForm1& form);

}  // namespace velora::ui
