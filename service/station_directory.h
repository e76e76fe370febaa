#pragma once
// The station directory: the lines of the directory answer after its two header lines,
// eight per station (0 unused, 1 name, 2 stream, 3 advert, 4 page, 5 and 6 links,
// 7 cover-art mode).

#include <QByteArray>
#include <QList>
#include <QString>

namespace velora::service {

// A brand's directory lists a handful of stations in a few kilobytes; these bounds lie
// far above any real list and keep a hostile answer from costing more than a moment and
// a few megabytes.
inline constexpr qsizetype kMaxDirectoryBytes = 1024 * 1024;
inline constexpr int kMaxDirectoryStations = 1000;

// Turns the raw answer body into the directory text (code page 1254 bytes, CR LF line
// ends): CR LF, lone CR, lone LF and "__" all become line breaks; a body that is not
// well-formed UTF-8 becomes empty text, and a character the code page lacks becomes
// "?". Only what a directory can hold is read: the lines within the
// first kMaxDirectoryBytes of the body, and no more than StationDirectory::kMaxLines.
QByteArray normaliseDirectoryAnswer(const QByteArray& body);

// Strict decoding of the service's UTF-8: a byte of 128 or more starts a sequence of
// four bytes when it lies in 0xF0..0xF7, else of three when its bit 32 is set, else of
// two, and every following byte must lie in 128..191. A four-byte sequence reads as
// U+FFFD (no such character exists in the code page). Any cut or malformed sequence
// gives empty text.
QString decodeServiceUtf8(const QByteArray& bytes);

// One station of the directory: its eight lines, by name (line 0 is not used).
struct StationRecord {
    QString name;          // 1: the station selector's entry
    QString streamUrl;     // 2: the live stream
    QString advertUrl;     // 3: played before the live stream; empty for none
    QString pageUrl;       // 4: the station page
    QString linkA;         // 5: the contact panel's first link; empty for none
    QString linkB;         // 6: its second link; empty for none
    QString coverArtMode;  // 7: "g", "y", "w-" or "f-" with an address prefix
};

class StationDirectory {
public:
    static constexpr int kLinesPerStation = 8;
    static constexpr int kMaxLineLength = 4096;

    StationDirectory() = default;
    // The two header lines and kMaxDirectoryStations records.
    static constexpr int kMaxLines = 2 + kLinesPerStation * kMaxDirectoryStations;

    // Splits at CR LF; a final line break does not start another line. Lines beyond
    // kMaxLines are dropped.
    explicit StationDirectory(const QByteArray& text);

    qsizetype lineCount() const { return m_lines.size(); }
    // At most the first 4096 characters; empty text beyond the end or below 0.
    QString line(qsizetype index) const;
    QString field(int station, int field) const { return line(qsizetype(station) * 8 + field); }
    // Station `index`, read like its lines: lines the list lacks give empty fields.
    StationRecord station(int index) const;
    // Removes the first line (the version, then the download address).
    void removeFirstLine();
    int stationCount() const { return static_cast<int>(m_lines.size() / kLinesPerStation); }
    // The whole text, lines joined by CR LF (what the hidden directory control holds).
    QString text() const;

private:
    QList<QByteArray> m_lines;
};

}  // namespace velora::service
