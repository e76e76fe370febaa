/*
 * Keeps each feed list's rows as fitted strings behind a Qt table model, with a current row that
 * the lists follow through currentRowChanged. reset opens and empties the table; appendRow fits
 * every value with fitColumn and makes the new row current. value checks both indexes, so data,
 * currentValue and composeDetailPage get empty text for any position outside the table.
 */
#include "guide/feed_table.h"

#include <algorithm>

#include "service/cp1254.h"
#include "service/thread_contract.h"

namespace velora::guide {

QString fitColumn(const QString& value, int width) {
    namespace cp1254 = service::cp1254;
    // Encoding replaces lacking characters with "?", left cuts bytes, and each byte decodes to one
    // character, so the width counts characters: "Çarşamba" at width 4 gives "Çarş".
    return cp1254::decode(cp1254::encode(value, cp1254::Missing::QuestionMark).left(width));
}

FeedTable::FeedTable(std::vector<ColumnSpec> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)) {}

void FeedTable::reset() {
    VELORA_ASSERT_MAIN_THREAD();
    beginResetModel();
    m_rows.clear();
    m_open = true;
    endResetModel();
    // Emits only when a current row existed, as setCurrentRow emits only on a change.
    if (m_current != -1) {
        m_current = -1;
        emit currentRowChanged(m_current);
    }
}

int FeedTable::appendRow(const QStringList& values) {
    VELORA_ASSERT_MAIN_THREAD();
    QStringList row;
    row.reserve(static_cast<qsizetype>(m_columns.size()));
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const auto i = static_cast<qsizetype>(c);
        // Values beyond the columns are dropped and missing ones become empty, so every stored row
        // has exactly one entry per column.
        row.append(fitColumn(i < values.size() ? values.at(i) : QString(), m_columns[c].width));
    }
    const auto index = static_cast<int>(m_rows.size());
    beginInsertRows({}, index, index);
    m_rows.append(row);
    endInsertRows();
    // Made current after endInsertRows, so a list reacting to the signal already sees the new row.
    m_current = index;
    emit currentRowChanged(m_current);
    return index;
}

QString FeedTable::value(int row, int column) const {
    if (row < 0 || row >= m_rows.size() || column < 0 ||
        column >= static_cast<int>(m_columns.size())) {
        return {};
    }
    return m_rows.at(row).at(column);
}

QString FeedTable::currentValue(int column) const {
    return value(m_current, column);
}

void FeedTable::setCurrentRow(int row) {
    // Example: with 3 rows, 7 gives 2 and -5 gives 0; with no rows any request gives -1.
    const int clamped = m_rows.isEmpty() ? -1 : std::clamp(row, 0, int(m_rows.size()) - 1);
    if (clamped != m_current) {
        m_current = clamped;
        emit currentRowChanged(m_current);
    }
}

int FeedTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FeedTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant FeedTable::data(const QModelIndex& index, int role) const {
    // Only display and edit roles carry text; every other role gets an empty variant.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) {
        return {};
    }
    return value(index.row(), index.column());
}

QVariant FeedTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(m_columns.size())) {
        return {};
    }
    return m_columns[static_cast<size_t>(section)].name;
}

ScheduleTable::ScheduleTable(QObject* parent)
    : FeedTable({{QStringLiteral("saat"), 10},
                 {QStringLiteral("program"), 100},
                 {QStringLiteral("ok"), 1},
                 {QStringLiteral("aciklama"), 1000}},
                parent) {}

AnnouncementTable::AnnouncementTable(QObject* parent)
    : FeedTable({{QStringLiteral("baslik"), 50},
                 {QStringLiteral("detay"), 200},
                 {QStringLiteral("icerik"), 2000},
                 {QStringLiteral("resimlink"), 150},
                 {QStringLiteral("ok"), 1}},
                parent) {}

}  // namespace velora::guide
