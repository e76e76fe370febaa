// The directory answer over any body: normalising, splitting into stations and the text
// the hidden list shows. Bounded by what a station list can be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "service/directory_handshake.h"

using namespace velora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray body =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const service::DirectoryAnswer answer =
        service::readDirectoryAnswer(body, QStringLiteral("1003"));
    const service::StationDirectory& directory = answer.directory;
    if (directory.lineCount() > service::StationDirectory::kMaxLines ||
        directory.stationCount() > service::kMaxDirectoryStations ||
        answer.stationNames.size() != directory.stationCount()) {
        std::abort();
    }
    for (qsizetype i = -1; i <= directory.lineCount(); ++i) {
        if (directory.line(i).size() > service::StationDirectory::kMaxLineLength) {
            std::abort();
        }
    }
    directory.text();
    return 0;
}
