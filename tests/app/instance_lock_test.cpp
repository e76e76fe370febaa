// The per-user instance lock, with two users' runtime folders stood in for by two
// temporary folders.
#include "app/instance_lock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace velora {
namespace {

TEST(InstanceLockTest, OneHolderPerNameAndFolderUntilReleased) {
    QTemporaryDir userA;
    QTemporaryDir userB;
    InstanceLock first(userA.path(), "diraz-velora");
    ASSERT_TRUE(first.acquire());

    InstanceLock second(userA.path(), "diraz-velora");
    EXPECT_FALSE(second.acquire());
    InstanceLock otherName(userA.path(), "other");
    EXPECT_TRUE(otherName.acquire());
    InstanceLock otherUser(userB.path(), "diraz-velora");
    EXPECT_TRUE(otherUser.acquire());

    first.release();
    EXPECT_TRUE(second.acquire());
}

TEST(InstanceLockTest, TheUserFolderIsTheRuntimeFolderOfTheEnvironment) {
    QTemporaryDir runtime;  // made private to its owner, as a runtime folder must be
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    EXPECT_EQ(InstanceLock::userFolder(), runtime.path());
    qputenv("XDG_RUNTIME_DIR", saved);
}

}  // namespace
}  // namespace velora
