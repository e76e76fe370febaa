/*
 * Picks the device identity from Qt's network interface list, taking the first adapter that
 * qualifies in the order Qt lists them.
 */
#include "service/device_identity.h"

#include <QNetworkInterface>

namespace velora::service {

QString GetMacAddress() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : interfaces) {
        const auto flags = nic.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        // hardwareAddress() is "AA:BB:CC:DD:EE:FF" for Ethernet-like adapters.
        const QStringList parts = nic.hardwareAddress().split(':');
        // Addresses that do not split into six parts, such as empty ones, are skipped.
        if (parts.size() != 6) {
            continue;
        }
        // An all-zero address counts as none, and the search goes on to the next adapter.
        bool nonZero = false;
        for (const QString& p : parts) {
            nonZero = nonZero || p.toUInt(nullptr, 16) != 0;
        }
        if (nonZero) {
            return parts.join('-').toUpper();
        }
    }
    return QStringLiteral("00-00-00-00-00-00");
}

}  // namespace velora::service
