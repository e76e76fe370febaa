#pragma once
// What assistive technology (screen readers) reads of the window. Most of the window's
// controls paint pictures, so they are described here: the window a frame named after
// its caption, the play/stop button a toggle that is on while a station plays, the volume a
// slider with its value, the tab strip a list of five page tabs named as the strip's
// captions read, the send button and the contact strips as their pictures read, the
// message fields named after the captions painted above them, the schedule and the
// announcements as lists of rows, an announcement's page as read-only text. What lies
// outside the window or only decorates is marked unseen. Each new title is announced
// without moving the focus.
//
// Thread: main thread only.

#include <QString>

namespace velora::ui {

class TForm1;

namespace accessibility {

// The names the reader gives, as the window's own texts say them.
inline const QString kPlayName = QStringLiteral("Çal");
inline const QString kVolumeName = QStringLiteral("Ses");
inline const QString kSendName = QStringLiteral("Gönder");
// The contact strips' texts, as their pictures show them.
inline const QString kEmailStrip = QStringLiteral("E-posta bilgi@dirazvelora.com");
inline const QString kPhoneStrip = QStringLiteral("Telefon +90 212 555 01 23");
inline const QString kWebStrip = QStringLiteral("Web www.dirazvelora.com");
inline const QString kAddressStrip =
    QStringLiteral("Adres Velora Plaza, Kat 3, Beşiktaş / İstanbul");
// The social links, after what their icons show.
inline const QString kShareLinkName = QStringLiteral("Paylaş");
inline const QString kCommunityLinkName = QStringLiteral("Topluluk");
inline const QString kTabNames[5] = {QStringLiteral("Yayın"), QStringLiteral("Yayın Akışı"),
                                     QStringLiteral("Duyurular"), QStringLiteral("Mesaj"),
                                     QStringLiteral("İletişim")};

// Describes `form` to assistive technology; the descriptions are made when a reader
// first asks for them.
void describeWindow(TForm1& form);

class Announcer;
// The window's announcer (see announcer.h), made by describeWindow.
Announcer* announcerOf(TForm1& form);

}  // namespace accessibility
}  // namespace velora::ui
