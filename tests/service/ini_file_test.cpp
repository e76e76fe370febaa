/*
 * Checks how the saved station index is read from ayar.ini, and how settingsFilePath picks that
 * file. It is the file beside the executable, or the user's own for an installed program with
 * nothing beside it.
 */
#include "service/ini_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace velora {
namespace {

TEST(SavedStationIndex, ReadsTheSettingsFileBesideTheExecutable) {
    struct Case {
        const char* what;
        const char* content;  // nullptr: no file
        int32_t index;
    };
    // The section and key names match in any case, blanks around the value are trimmed, "$" marks
    // hexadecimal and quotes are stripped. Any other value, or a key outside [ayar], gives 0.
    const Case cases[] = {
        {"no file", nullptr, 0},
        {"plain", "[ayar]\r\nayar1=2\r\n", 2},
        {"any case, blanks", "[AYAR]\nAyar1 =   3  \n", 3},
        {"hexadecimal", "[ayar]\nayar1=$A\n", 10},
        {"negative", "[ayar]\nayar1=-1\n", -1},
        {"not an integer", "[ayar]\nayar1=iki\n", 0},
        {"other section", "[other]\nayar1=4\n", 0},
        {"missing key", "[ayar]\nayar2=4\n", 0},
        {"later section does not leak", "[ayar]\nx=1\n[b]\nayar1=5\n", 0},
        {"quoted", "[ayar]\nayar1=\"6\"\n", 6},
    };
    for (const Case& c : cases) {
        // Each case gets a new directory, so no file from an earlier case stays behind.
        QTemporaryDir dir;
        // Only the executable's directory matters: the file itself is never created.
        const QString exe = dir.filePath("diraz-velora");
        if (c.content) {
            QFile f(dir.filePath("ayar.ini"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        EXPECT_EQ(service::readSavedStationIndex(exe), c.index) << c.what;
    }
}

}  // namespace
}  // namespace velora

namespace velora {
namespace {

// Checks where settingsFilePath looks: the user's file for an executable under /usr or /opt with
// nothing beside it, and the file beside the executable anywhere else.
TEST(SavedStationIndex, AnInstalledProgramWithoutAFileBesideItReadsTheUsersOwn) {
    QTemporaryDir home;
    const QString userConfig = home.filePath("diraz-velora");
    QTemporaryDir portable;
    QFile(portable.filePath("ayar.ini")).open(QIODevice::WriteOnly);
    struct Case {
        QString executable;
        QString expected;
    };
    const Case cases[] = {
        // Installed: nothing beside it, so the user's file.
        {"/usr/bin/diraz-velora", userConfig + "/ayar.ini"},
        {"/opt/diraz-velora/bin/diraz-velora", userConfig + "/ayar.ini"},
        // Anywhere else the file beside the executable, there or not.
        {portable.filePath("diraz-velora"), portable.filePath("ayar.ini")},
        {home.filePath("diraz-velora"), home.filePath("ayar.ini")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service::settingsFilePath(c.executable, userConfig), c.expected)
            << qPrintable(c.executable);
    }
    // With no user directory given, even an installed program reads the file beside it.
    EXPECT_EQ(service::settingsFilePath("/usr/bin/diraz-velora", QString()), "/usr/bin/ayar.ini");

    QDir().mkpath(userConfig);
    QFile file(userConfig + "/ayar.ini");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[ayar]\nayar1=2\n");
    file.close();
    // The installed path has no file beside it, so the index comes from the user's file.
    EXPECT_EQ(service::readSavedStationIndex("/usr/bin/diraz-velora", userConfig), 2);
}

}  // namespace
}  // namespace velora
