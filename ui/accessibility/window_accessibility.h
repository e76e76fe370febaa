#pragma once
// What assistive technology (screen readers) reads of the window. Most of the window's
// controls paint pictures, so they are described here: the window a frame named after
// its caption, the play/stop button a button named after what a press does, the volume a
// slider with its value, the tab strip a list of five page tabs named as the strip's
// captions read, the send button and the contact strips, the message fields named after
// the captions painted above them. The status texts are labels whose changes are
// reported to the reader.
//
// Thread: main thread only.

#include <QString>

namespace velora::ui {

class TForm1;

namespace accessibility {

// The names the reader gives, as the window's own texts say them.
inline const QString kPlayName = QStringLiteral("Çal");
inline const QString kStopName = QStringLiteral("Durdur");
inline const QString kVolumeName = QStringLiteral("Ses");
inline const QString kSendName = QStringLiteral("Gönder");
inline const QString kTabNames[5] = {QStringLiteral("Yayın"), QStringLiteral("Yayın Akışı"),
                                     QStringLiteral("Duyurular"), QStringLiteral("Mesaj"),
                                     QStringLiteral("İletişim")};

// Describes `form` to assistive technology; the descriptions are made when a reader
// first asks for them.
void describeWindow(TForm1& form);

}  // namespace accessibility
}  // namespace velora::ui
