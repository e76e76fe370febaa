// The status channel's reports, the three mailboxes and the labels they drive.
#include "playback/stream_texts.h"
#include "service/cp1254.h"
#include "service/thread_contract.h"
#include "ui/main_window.h"

namespace velora::ui {

using namespace velora::playback;

// Writes only on a change: the same text returns at once, so no change handler runs again. Only
// edt_1 and edt_2 have handlers; edt_3 just holds the text.
void TForm1::setMailbox(QLineEdit* box, const QString& text) {
    if (box->text() == text) {
        return;
    }
    box->setText(text);
    if (box == edt_1) {
        edt_1Change();
    } else if (box == edt_2) {
        edt_2Change();
    }
}

void TForm1::setTitleMailbox(const QByteArray& bytes) {
    m_titleBytes = bytes;
    // Only what is shown is decoded; the cover lookup uses the bytes themselves.
    setMailbox(edt_2, service::cp1254::decodeUtf8OrCodePage(bytes));
}

// Each known code updates the mailboxes and then refreshes the bit-rate label and the published
// state; an unknown code returns before either.
void TForm1::playerStatus(const PlayerStatus& status) {
    VELORA_ASSERT_MAIN_THREAD();
    const QString text = service::cp1254::decode(status.text);
    switch (status.code) {
        case STATUS_CONNECTING:
            setMailbox(edt_1, QStringLiteral("Bağlanıyor..."));
            setTitleMailbox({});
            setMailbox(edt_3, QString());
            Timer2->stop();
            break;
        // Failures accumulate until buffering or a stop resets them; Timer2 starts the reconnect,
        // and the next connecting report stops it.
        case STATUS_NO_CONNECTION:
            ++m_failedAttempts;
            m_lastProblem = status.value;
            Timer2->start();
            setMailbox(edt_1, QStringLiteral("Bağlantı Yok"));
            break;
        case STATUS_BUFFERING:
            m_failedAttempts = 0;  // the station answered
            setMailbox(edt_1, QStringLiteral("Arabelleğe Alınıyor... %1%").arg(status.value));
            break;
        case STATUS_STATION_NAME:
            setMailbox(edt_1, text);
            break;
        case STATUS_BITRATE:
        case STATUS_SERVER_TEXT:
            setMailbox(edt_3, text);
            break;
        case STATUS_TITLE:
            setTitleMailbox(status.text);
            break;
        default:
            return;
    }
    // The label changes only when edt_3 yields a bit rate; otherwise it keeps its previous text.
    if (auto label = bitRateLabel(edt_3->text())) {
        lbl_kbit->setText(*label);
    }
    publishState();
}

void TForm1::edt_1Change() {
    m_state->setStatus(edt_1->text());
    // Each '&' is doubled so that the label shows it as an ampersand.
    calan1->setText(edt_1->text().replace('&', QStringLiteral("&&")));
    FitTitleLabel(edt_2->text().replace('&', QStringLiteral("&&")));
    publishState();
}

void TForm1::edt_2Change() {
    // The title shows (labels, media controls) before its cover is looked up.
    edt_1Change();
    // Compares the raw title bytes, not the decoded text, so the lookup starts only for a new byte
    // sequence.
    if (m_titleBytes != LastTitle) {
        requestCoverLookup();
    }
}

}  // namespace velora::ui
