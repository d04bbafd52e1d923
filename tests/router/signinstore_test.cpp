/*
 * Exercises saving, loading and deleting router sign-ins in a real Secret Service keyring. A
 * sign-in is stored in an item whose service name is derived from the router key, and an unkeyed
 * item, whose service name is the same for all routers, serves as a fallback when reading. The
 * fixture hands out fresh keys and clears their items afterwards, and helpers plant items
 * directly, bypassing the store. Two tests start the executable again with a marker variable set,
 * because they need a process without a bus or with a locked keyring.
 */
#include "router/signinstore.h"
#include "router/keyringschema.h"
#include "router/keyringsigninstore.h"

#include "keyringitems.h"
#include "support/runtask.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

namespace velmora {
namespace {

using test::clearKeyringItems;
using test::countKeyringItems;
using test::keyringItemLabel;
using test::PlantedItem;
using test::plantKeyringItem;

// Runs against the throw-away keyring that scripts/test-session.sh unlocks. Every test uses
// router keys of its own, so tests running side by side never see each other's items.
class SignInStoreTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs; it then finds no keys
    // and leaves the keyring alone.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("VELMORA_TEST_KEYRING"))
            GTEST_SKIP() << "needs the unlocked test keyring: run through scripts/test-session.sh";
    }

    // Clears both kinds of item for each key, whatever the test stored or planted. This also
    // happens after a failed ASSERT, which leaves only the test body.
    void TearDown() override {
        for (const QString& key : m_keys) {
            clearKeyringItems(keyedSignInService(key), key);
            clearKeyringItems(unkeyedSignInService, key);
        }
    }

    // Builds "aa:bb:" plus the 32 hex digits of a random UUID, and records the key before handing
    // it out so that TearDown can clear its items. A key made any other way would leave its items
    // behind.
    QString newKey() {
        m_keys.append(QStringLiteral("aa:bb:%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
        return m_keys.last();
    }

    // The service name is the same for every router here, so the key alone ties the item to one of
    // them.
    static PlantedItem unkeyedItem(const QString& key, const QString& user, const QByteArray& pw) {
        return {unkeyedSignInService, key, key, user, pw};
    }

private:
    QStringList m_keys;
};

TEST_F(SignInStoreTest, StoresUpdatesInPlaceAndDeletes) {
    const QString key = newKey();
    EXPECT_EQ(loadRouterSignIn(key), std::nullopt);

    ASSERT_EQ(storeRouterSignIn("admin", "s3cr\u00e9t pass", key), keyringStatus::success);
    EXPECT_EQ(loadRouterSignIn(key), (RouterSignIn{"admin", "s3cr\u00e9t pass"}));
    EXPECT_EQ(keyringItemLabel(keyedSignInService(key), key), key);

    ASSERT_EQ(storeRouterSignIn("root", "other", key), keyringStatus::success);
    EXPECT_EQ(loadRouterSignIn(key), (RouterSignIn{"root", "other"}));
    // The user name changed from admin to root, yet one item remains: the user name is not part of
    // what identifies an item, or the second store would have added another.
    EXPECT_EQ(countKeyringItems(keyedSignInService(key), key), 1);

    // An empty user name or password is still a sign-in.
    ASSERT_EQ(storeRouterSignIn("", "only-a-password", key), keyringStatus::success);
    EXPECT_EQ(loadRouterSignIn(key), (RouterSignIn{"", "only-a-password"}));
    ASSERT_EQ(storeRouterSignIn("admin", "", key), keyringStatus::success);
    EXPECT_EQ(loadRouterSignIn(key), (RouterSignIn{"admin", ""}));

    deleteRouterSignIn(key);
    EXPECT_EQ(loadRouterSignIn(key), std::nullopt);
    EXPECT_EQ(countKeyringItems(keyedSignInService(key), key), 0);
    deleteRouterSignIn(key);  // nothing left to delete: still quiet
}

TEST_F(SignInStoreTest, KeepsSignInsOfDifferentRoutersApart) {
    const QString first = newKey();
    const QString second = newKey();
    ASSERT_EQ(storeRouterSignIn("one", "pw1", first), keyringStatus::success);
    ASSERT_EQ(storeRouterSignIn("two", "pw2", second), keyringStatus::success);
    deleteRouterSignIn(first);
    EXPECT_EQ(loadRouterSignIn(first), std::nullopt);
    EXPECT_EQ(loadRouterSignIn(second), (RouterSignIn{"two", "pw2"}));
}

TEST_F(SignInStoreTest, UnkeyedItemIsAFallbackUntilAKeyedStoreReplacesIt) {
    const QString key = newKey();
    ASSERT_TRUE(plantKeyringItem(unkeyedItem(key, "legacy", "old-pw")));
    EXPECT_EQ(loadRouterSignIn(key), (RouterSignIn{"legacy", "old-pw"}));

    ASSERT_EQ(storeRouterSignIn("admin", "new-pw", key), keyringStatus::success);
    EXPECT_EQ(loadRouterSignIn(key), (RouterSignIn{"admin", "new-pw"}));
    // The keyed store also removes this router's unkeyed item; otherwise the outdated password
    // would stay in the keyring.
    EXPECT_EQ(countKeyringItems(unkeyedSignInService, key), 0);
}

TEST_F(SignInStoreTest, KeyedItemWinsOverUnkeyedOne) {
    const QString key = newKey();
    ASSERT_TRUE(plantKeyringItem(unkeyedItem(key, "legacy", "old-pw")));
    ASSERT_TRUE(plantKeyringItem({keyedSignInService(key), key, key, "admin", "keyed-pw"}));
    EXPECT_EQ(loadRouterSignIn(key), (RouterSignIn{"admin", "keyed-pw"}));
}

TEST_F(SignInStoreTest, UnkeyedItemOfAnotherRouterIsNeitherReadNorDeleted) {
    const QString key = newKey();
    const QString other = newKey();
    ASSERT_TRUE(plantKeyringItem(unkeyedItem(other, "legacy", "old-pw")));
    EXPECT_EQ(loadRouterSignIn(key), std::nullopt);

    // Store and delete both run for one router while the other's unkeyed item sits under the
    // shared service name. Matching by service name alone would remove that item too.
    ASSERT_EQ(storeRouterSignIn("admin", "pw", key), keyringStatus::success);
    deleteRouterSignIn(key);
    EXPECT_EQ(countKeyringItems(unkeyedSignInService, other), 1);
    EXPECT_EQ(loadRouterSignIn(other), (RouterSignIn{"legacy", "old-pw"}));
}

TEST_F(SignInStoreTest, UnreadableKeyedItemFallsBackToUnkeyedOne) {
    struct Case {
        const char* name;
        std::optional<QString> account;
        QByteArray secret;
    };
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so the first password cannot be
    // decoded. The second item lacks an account altogether, which differs from an empty user name,
    // a valid sign-in.
    for (const Case& broken : {Case{"password not UTF-8", QString("admin"), "\xff\xfe-pw"},
                               Case{"no account", std::nullopt, "pw"}}) {
        SCOPED_TRACE(broken.name);
        const QString key = newKey();
        ASSERT_TRUE(
            plantKeyringItem({keyedSignInService(key), key, key, broken.account, broken.secret}));
        // With nothing to fall back on, a broken item reads as no sign-in at all, not as a
        // half-filled one.
        EXPECT_EQ(loadRouterSignIn(key), std::nullopt);
        ASSERT_TRUE(plantKeyringItem(unkeyedItem(key, "legacy", "old-pw")));
        EXPECT_EQ(loadRouterSignIn(key), (RouterSignIn{"legacy", "old-pw"}));
    }
}

// Each message checked here ends with the status number in parentheses, so a code with no text of
// its own, 0 included, can still be identified.
TEST(KeychainMessageTest, NamesTheConditionAndTheStatus) {
    EXPECT_EQ(keychainMessage(keyringStatus::locked), "The keyring is locked (-25308)");
    EXPECT_EQ(keychainMessage(keyringStatus::notAvailable),
              "No keyring is available: no Secret Service is running on the session bus (-25291)");
    EXPECT_EQ(keychainMessage(12345), "unknown error (12345)");
    EXPECT_EQ(keychainMessage(0), "unknown error (0)");
}

// libsecret and GDBus keep their session bus for the life of the process, so a process of its
// own plays the machine without a keyring: one whose bus address leads nowhere, and one with no
// bus and no display at all. Every lookup fails there, and the user is told so once per run.
TEST(SignInStoreWithoutSecretServiceTest, LoadsNothingRefusesToStoreAndSaysSoOnce) {
    constexpr char childMarker[] = "VELMORA_SIGNIN_STORE_WITHOUT_BUS";
    // The test body plays two roles. Without the marker it is the parent, which starts the same
    // executable once per setting and judges its output. With the marker it is the child, which
    // passes over this branch and makes the keyring calls at the end. If the marker were not
    // passed on, the child would start children of its own.
    if (qEnvironmentVariableIsEmpty(childMarker)) {
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        const std::function<void(QProcessEnvironment&)> settings[] = {
            [](QProcessEnvironment& environment) {
                environment.insert("DBUS_SESSION_BUS_ADDRESS",
                                   "unix:path=/nonexistent/velmora-bus");
            },
            [&](QProcessEnvironment& environment) {
                // Removing the bus address is not enough, as GDBus then tries a socket named "bus"
                // in XDG_RUNTIME_DIR; an empty directory leaves it nothing to connect to. Without
                // a display, X11 autolaunch has nothing to work with either.
                for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
                    environment.remove(name);
                environment.insert("XDG_RUNTIME_DIR", runtime.path());
            },
        };
        for (const auto& setting : settings) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(childMarker, "1");
            setting(environment);
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::MergedChannels);
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            // The filter is built from the running test's own names, so the child runs just this
            // test, even after a rename.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=%1.%2")
                             .arg(info->test_suite_name(), info->name())});
            ASSERT_TRUE(child.waitForFinished(60'000));
            const QString output = QString::fromUtf8(child.readAll());
            SCOPED_TRACE(output.toStdString());
            EXPECT_EQ(child.exitCode(), 0);
            // Exit code 0 alone would also come from a skipped test or a filter that matched
            // nothing; one passed test rules out both.
            EXPECT_TRUE(output.contains("[  PASSED  ] 1 test"));
            // The child makes two loads, a store and a delete, all without a keyring, yet the
            // notice has to appear exactly once.
            EXPECT_EQ(output.count("No keyring is running in this session, so router sign-ins "
                                   "can't be read or saved."),
                      1);
            EXPECT_FALSE(output.contains("Secret Service:"));
        }
        return;
    }

    // As a scan or two would: each looks the sign-in up.
    EXPECT_EQ(loadRouterSignIn("aa:bb:cc:dd:ee:ff"), std::nullopt);
    EXPECT_EQ(loadRouterSignIn("aa:bb:cc:dd:ee:ff"), std::nullopt);
    const qint32 status = storeRouterSignIn("admin", "pw", "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(status, keyringStatus::notAvailable);
    EXPECT_TRUE(keychainMessage(status).contains("no Secret Service"))
        << keychainMessage(status).toStdString();
    deleteRouterSignIn("aa:bb:cc:dd:ee:ff");
}

// Locking the keyring would disturb every other test of the session, so a process of its own
// runs with a keyring of its own (scripts/test-session.sh again), and locks it.
TEST(SignInStoreLockedKeyringTest, ALockedSignInIsToldApartFromAMissingOneAndNeverHangs) {
    constexpr char childMarker[] = "VELMORA_SIGNIN_STORE_LOCKED";
    if (qEnvironmentVariableIsEmpty(childMarker)) {
        // Asked of the parent only: the child is started through the session script, which gives
        // it a keyring of its own.
        if (qEnvironmentVariableIsEmpty("VELMORA_TEST_KEYRING"))
            GTEST_SKIP() << "needs the test keyring: run through scripts/test-session.sh";
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(childMarker, "1");
        // No display: an unlock prompt cannot be shown, as on a machine nobody sits at.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
            environment.remove(name);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        child.start(QStringLiteral(VELMORA_SOURCE_DIR "/scripts/test-session.sh"),
                    {QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=%1.%2")
                         .arg(info->test_suite_name(), info->name())});
        // This limit is what catches a lookup that waits forever for an unlock prompt.
        ASSERT_TRUE(child.waitForFinished(120'000));
        const QString output = QString::fromUtf8(child.readAll());
        SCOPED_TRACE(output.toStdString());
        EXPECT_EQ(child.exitCode(), 0);
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test"));
        return;
    }

    const QString key = QStringLiteral("aa:bb:%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString other = QStringLiteral("aa:cc:%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    ASSERT_EQ(storeRouterSignIn("admin", "pw", key), keyringStatus::success);
    // The lock has to come after the store, since the lookups below need an item that exists but
    // cannot be read.
    ASSERT_TRUE(test::lockDefaultKeyring());

    using Lookup = SignInLookup;
    EXPECT_EQ(KeyringSignInStore::lookUp(key, SignInAccess::quiet),
              (Lookup{std::nullopt, keyringStatus::locked}));
    // Even while the keyring is locked, a key that was never stored gives the plain empty result,
    // so a missing sign-in is not mistaken for a locked one.
    EXPECT_EQ(KeyringSignInStore::lookUp(other, SignInAccess::quiet), Lookup{});
    // The prompt cannot be shown here: the lookup ends, saying the keyring stayed locked.
    const Lookup prompted = KeyringSignInStore::lookUp(key, SignInAccess::mayPrompt);
    EXPECT_EQ(prompted.signIn, std::nullopt);
    EXPECT_TRUE(prompted.isLocked()) << prompted.status;

    // The program's own path: the store's thread, awaited on the event loop.
    KeyringSignInStore store;
    // Loading through the store object must give the same two answers as the direct lookUp calls
    // above: locked for the stored key, empty for the other.
    EXPECT_EQ(test::runTask(store.load(key, SignInAccess::quiet)),
              (Lookup{std::nullopt, keyringStatus::locked}));
    EXPECT_EQ(test::runTask(store.load(other, SignInAccess::quiet)), Lookup{});
}

}  // namespace
}  // namespace velmora
