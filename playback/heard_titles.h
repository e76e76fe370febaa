#pragma once
// The last titles the listener heard, newest first, each with the wall-clock time it
// began to be heard. It follows the title as heard (PlayerState::title), so a title
// heard again after going back in the stream counts anew; it outlives station changes.
// The same title reported again (a restart of the station) is no new entry, nor is the
// empty title between runs.
//
// Thread: main thread only.

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "playback/player_state.h"

namespace velora::playback {

class HeardTitles final : public QObject {
    Q_OBJECT
public:
    static constexpr int kKept = 10;

    struct Entry {
        QString title;
        QDateTime began;
    };

    explicit HeardTitles(QObject* parent = nullptr);

    // From now on records each title `state` reports, at the time `clock` tells.
    void follow(const PlayerState& state, std::function<QDateTime()> clock);
    // `title` began to be heard at `began`.
    void heard(const QString& title, const QDateTime& began);

    // Newest first, at most kKept.
    const QList<Entry>& entries() const { return m_entries; }

signals:
    void changed();

private:
    QList<Entry> m_entries;
};

}  // namespace velora::playback
