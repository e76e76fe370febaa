/*
 * Keeps a newest-first list of heard titles, at most kKept long. follow() records the current
 * title at once and again on each titleChanged, stamped by the supplied clock. heard() does the
 * filtering and emits changed().
 */
#include "playback/heard_titles.h"

#include "service/thread_contract.h"

namespace velora::playback {

HeardTitles::HeardTitles(QObject* parent) : QObject(parent) {}

void HeardTitles::follow(const PlayerState& state, std::function<QDateTime()> clock) {
    heard(state.title(), clock());
    connect(&state, &PlayerState::titleChanged, this,
            [this, &state, clock = std::move(clock)] { heard(state.title(), clock()); });
}

void HeardTitles::heard(const QString& title, const QDateTime& began) {
    VELORA_ASSERT_MAIN_THREAD();
    // Only the newest entry is compared, so A, B, A gives three entries.
    if (title.isEmpty() || (!m_entries.isEmpty() && m_entries.front().title == title)) {
        return;
    }
    m_entries.prepend({title, began});
    if (m_entries.size() > kKept) {
        m_entries.resize(kKept);
    }
    emit changed();
}

}  // namespace velora::playback
