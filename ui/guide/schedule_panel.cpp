/*
 * Builds the schedule panel's seven exclusive day buttons, the programme list and its hidden
 * detail box as children of the given panel. Each button click runs dayButtonClick through
 * guarded, which calls that day's SpeedButtonNClick and so LoadSchedule with the day name at the
 * same index. RefreshSchedule fetches the feed into ScheduleFeedText and then acts as a click on
 * today's button. LoadSchedule rebuilds dxMemData1, which the list follows through its signals,
 * and a row press opens Panel1 only for a row with a mark.
 */
#include "ui/guide/schedule_panel.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>

#include "guide/feed_document.h"
#include "guide/schedule_feed.h"
#include "service/http_client.h"
#include "service/thread_contract.h"
#include "ui/guide/redraw_pause.h"
#include "ui/handler_guard.h"
#include "ui/log.h"
#include "ui/named_widget.h"
#include "ui/pending_events.h"

namespace velora::ui {
namespace {

struct DayButton {
    const char* name;
    const char16_t* caption;
    int left;
};
// Index i is at once the button id in m_days, the slot in buttons and the index into
// kScheduleDayNames used by SpeedButtonNClick, so all three must keep the same order.
constexpr DayButton kDayButtons[7] = {{"SpeedButton1", u"PZT", 1},   {"SpeedButton2", u"SAL", 47},
                                      {"SpeedButton3", u"ÇAR", 93},  {"SpeedButton4", u"PER", 137},
                                      {"SpeedButton5", u"CUM", 181}, {"SpeedButton6", u"CMT", 227},
                                      {"SpeedButton7", u"PAZ", 273}};

}  // namespace

// For example, Wednesday 4 gives 9 % 7 = 2, and Saturday 7 gives 12 % 7 = 5.
int dayButtonIndex(int dayOfWeekFromSunday) {
    // Sunday (1) is the last button, Monday (2) the first.
    return (dayOfWeekFromSunday + 5) % 7;
}

ScheduleList::ScheduleList(guide::ScheduleTable& table, QWidget* parent)
    : FeedListView(table, 37, parent),
      m_textFont(cellFont(QStringLiteral("Tahoma"), 11, true, true)),
      m_markFont(cellFont(QStringLiteral("Arial"), 19, true, false)) {}

// A missing hour or title leaves no stray space: "" and "News" join to " News", which trims to
// "News".
QString ScheduleList::rowText(int row) const {
    using guide::ScheduleTable;
    return QStringList{table().value(row, ScheduleTable::saat),
                       table().value(row, ScheduleTable::program)}
        .join(QLatin1Char(' '))
        .trimmed();
}

// The hour is grey at the left, the title follows the palette, and the dark blue mark at the right
// edge is the ">" of a described programme.
void ScheduleList::paintRow(QPainter& painter, int row, const QRect& rect) {
    using guide::ScheduleTable;
    drawCellText(painter, rect, QRect(12, 13, 53, 17), table().value(row, ScheduleTable::saat),
                 m_textFont, QColor(103, 103, 103));
    drawCellText(painter, rect, QRect(51, 13, 225, 17), table().value(row, ScheduleTable::program),
                 m_textFont, palette().color(QPalette::WindowText));
    drawCellText(painter, rect, QRect(281, 8, 19, 22), table().value(row, ScheduleTable::ok),
                 m_markFont, QColor(2, 47, 130));
}

SchedulePanel::SchedulePanel(QWidget* panel, service::HttpClient& http, const Environment& env,
                             const QImage& rowPicture)
    : m_http(http), m_env(env) {
    // Exclusive, so checking one day button releases the previous one; the ids 0 to 6 set below
    // are what dayButton looks up.
    m_days = new QButtonGroup(this);
    m_days->setExclusive(true);
    // Pointers to the named fields, so the loop can fill SpeedButton1 to SpeedButton7.
    QToolButton** buttons[7] = {&SpeedButton1, &SpeedButton2, &SpeedButton3, &SpeedButton4,
                                &SpeedButton5, &SpeedButton6, &SpeedButton7};
    for (int i = 0; i < 7; ++i) {
        QToolButton* b = makeNamed<QToolButton>(panel, kDayButtons[i].name,
                                                QRect(kDayButtons[i].left, 61, 46, 27));
        b->setText(QString::fromUtf16(kDayButtons[i].caption));
        b->setFont(cellFont(QStringLiteral("Tahoma"), 13, true, false));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->show();  // also when the panel is already on screen
        m_days->addButton(b, i);
        // The click goes through guarded, so a FeedError from LoadSchedule does not leave the
        // slot.
        connect(b, &QToolButton::clicked, this,
                [this, i] { guarded(m_env, [this, i] { dayButtonClick(i); }); });
        *buttons[i] = b;
    }
    // The first button starts down before any load; RefreshSchedule moves the check to today.
    SpeedButton1->setChecked(true);

    DBCtrlGrid1 = new ScheduleList(dxMemData1, panel);
    DBCtrlGrid1->setObjectName(QStringLiteral("DBCtrlGrid1"));
    // The list starts just below the buttons (61 + 27 = 88). 333 / 37 gives the nine visible rows,
    // and 321 is 304 plus the 17-pixel scroll bar.
    DBCtrlGrid1->setGeometry(0, 88, 321, 333);
    DBCtrlGrid1->setRowPicture(rowPicture);
    DBCtrlGrid1->show();
    connect(DBCtrlGrid1, &FeedListView::rowPressed, this, [this] { DBCtrlGrid1Click(); });

    // The detail box sits over the middle of the list and stays hidden until DBCtrlGrid1Click
    // shows it.
    Panel1 = makeNamed<QFrame>(panel, "Panel1", QRect(42, 167, 233, 233));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    Panel1->setBackgroundRole(QPalette::Button);
    Panel1->hide();
    Label11 = makeNamed<QLabel>(Panel1, "Label11", QRect(8, 3, 217, 41));
    Label11->setTextFormat(Qt::PlainText);
    Label11->setWordWrap(true);
    Label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Memo3 = makeNamed<QPlainTextEdit>(Panel1, "Memo3", QRect(8, 43, 217, 153));
    Memo3->setReadOnly(true);
    Memo3->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette silver = Memo3->palette();
    silver.setColor(QPalette::Base, QColor(192, 192, 192));
    Memo3->setPalette(silver);
    SpeedButton8 = makeNamed<QToolButton>(Panel1, "SpeedButton8", QRect(64, 200, 113, 25));
    SpeedButton8->setText(QStringLiteral("Tamam"));
    SpeedButton8->setFocusPolicy(Qt::NoFocus);
    connect(SpeedButton8, &QToolButton::clicked, this, [this] { SpeedButton8Click(); });
}

void SchedulePanel::setRowPicture(const QImage& picture) {
    DBCtrlGrid1->setRowPicture(picture);
}

QToolButton* SchedulePanel::dayButton(int index) const {
    return static_cast<QToolButton*>(m_days->button(index));
}

void SchedulePanel::dayButtonClick(int index) {
    // Index 6 and any other value fall to the default and run SpeedButton7Click.
    switch (index) {
        case 0:
            return SpeedButton1Click();
        case 1:
            return SpeedButton2Click();
        case 2:
            return SpeedButton3Click();
        case 3:
            return SpeedButton4Click();
        case 4:
            return SpeedButton5Click();
        case 5:
            return SpeedButton6Click();
        default:
            return SpeedButton7Click();
    }
}

void SchedulePanel::RefreshSchedule() {
    VELORA_ASSERT_MAIN_THREAD();
    guarded(m_env, [this] {
        try {
            ScheduleFeedText = m_http.get(guide::scheduleFeedAddress(m_env.hosts.web));
        } catch (const std::exception& e) {
            qCInfo(lcUiGuide) << "schedule fetch failed, keeping the last feed:" << e.what();
        }
        // If dayOfWeek counts Monday 1 to Sunday 7, then % 7 + 1 turns it into the Sunday-first
        // count that dayButtonIndex takes: Wednesday 3 becomes 4 and maps to button 2, and Sunday
        // 7 becomes 1 and maps to button 6.
        const int today = dayButtonIndex(m_env.now().date().dayOfWeek() % 7 + 1);
        // As a click on today's button; it goes down only once its day has loaded.
        dayButtonClick(today);
        dayButton(today)->setChecked(true);
    });
}

void SchedulePanel::LoadSchedule(const QString& dayName) {
    VELORA_ASSERT_MAIN_THREAD();
    // The pause begins from the loader's callback, which also runs pending events, so a click on
    // another day can arrive while this load is still running.
    RedrawPause pause(*DBCtrlGrid1);
    guide::loadScheduleDay(ScheduleFeedText, dayName, dxMemData1, [&pause] {
        pause.begin();
        processPendingEvents();
    });
}

void SchedulePanel::SpeedButton1Click() {
    LoadSchedule(QString::fromUtf16(guide::kScheduleDayNames[0]));
}
void SchedulePanel::SpeedButton2Click() {
    LoadSchedule(QString::fromUtf16(guide::kScheduleDayNames[1]));
}
void SchedulePanel::SpeedButton3Click() {
    LoadSchedule(QString::fromUtf16(guide::kScheduleDayNames[2]));
}
void SchedulePanel::SpeedButton4Click() {
    LoadSchedule(QString::fromUtf16(guide::kScheduleDayNames[3]));
}
void SchedulePanel::SpeedButton5Click() {
    LoadSchedule(QString::fromUtf16(guide::kScheduleDayNames[4]));
}
void SchedulePanel::SpeedButton6Click() {
    LoadSchedule(QString::fromUtf16(guide::kScheduleDayNames[5]));
}
void SchedulePanel::SpeedButton7Click() {
    LoadSchedule(QString::fromUtf16(guide::kScheduleDayNames[6]));
}

void SchedulePanel::DBCtrlGrid1Click() {
    using guide::ScheduleTable;
    // The mark column decides, not the description text: a row drawn without its ">" never opens
    // the box.
    if (dxMemData1.currentValue(ScheduleTable::ok).isEmpty()) {
        return;  // no description: nothing to show
    }
    Label11->setText(dxMemData1.currentValue(ScheduleTable::program));
    Memo3->setPlainText(dxMemData1.currentValue(ScheduleTable::aciklama));
    // raise keeps the box above the list it overlaps.
    Panel1->show();
    Panel1->raise();
}

void SchedulePanel::SpeedButton8Click() {
    Panel1->hide();
}

}  // namespace velora::ui
