/*
 * Checks that the row menu, the blocked badge and the inspector's section show the same blocking
 * state for a device, and that choosing an entry in them reaches the router. Small helpers build a
 * control, reduce what it shows to strings and throw it away, so a test compares plain lists. The
 * other tests keep one control alive while the monitor changes, to see it follow. Time comes from
 * the fixture's clock, which tests move by hand; changes started by a click are awaited through
 * blockInProgress().
 */
#include "ui/blockedbadge.h"
#include "ui/blockmenuitems.h"
#include "ui/capsule.h"
#include "ui/internetaccesssection.h"
#include "ui/spinner.h"
#include "ui/viewstest.h"

#include "router/routererror.h"
#include "support/qtprinters.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace velmora::test {
namespace {

using namespace std::chrono_literals;

// A menu's entries as "text" or "text (disabled)", submenus with their entries after "▸".
QStringList entries(const QMenu& menu) {
    // Separators stay in the list as "---", so expected lists fix their place as well. A submenu
    // is read by recursion, and the disabled mark goes before the arrow: a greyed submenu reads
    // "Block internet (disabled) ▸ For 15 minutes, ...".
    QStringList shown;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            shown.append(QStringLiteral("---"));
            continue;
        }
        QString text =
            action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        if (action->menu()) {
            const QStringList inner = entries(*action->menu());
            text += QStringLiteral(" ▸ ") + inner.join(QStringLiteral(", "));
        }
        shown.append(text);
    }
    return shown;
}

// Expected both in the row menu and on the inspector's button, so a change to the durations is
// made once here. The order matters too: tests below trigger the first entry and count on it being
// 15 minutes.
const QString blockSubmenu = QStringLiteral(
    "Block internet ▸ For 15 minutes, For 30 minutes, For 1 hour, For 2 hours, For 4 hours, "
    "Until 7:00 tomorrow, ---, Permanently");

class BlockControlsTest : public ViewsTest {
protected:
    // Gives an empty list when no entries are added, which is what the router and this computer
    // expect.
    QStringList menuFor(const QString& mac) {
        QMenu menu;
        BlockMenuItems::addTo(menu, *monitor, clock, device(mac));
        return entries(menu);
    }

    // Holds what a badge shows, both as read from the widget and as expected in the table of
    // cases. Text and help are empty when the capsule is hidden.
    struct Badge {
        bool spinner;
        QString text;
        QString help;
    };

    Badge badgeFor(const QString& mac) {
        BlockedBadge badge(*monitor, clock);
        badge.setMAC(mac);
        const auto* capsule = badge.findChild<Capsule*>();
        // Asks isHidden() rather than isVisible() because the badge is never put on screen:
        // isVisible() would be false for every child, while isHidden() tells whether the child
        // itself was hidden. A hidden capsule's text is left out, so leftovers in it cannot affect
        // a comparison.
        return {!badge.findChild<Spinner*>()->isHidden(),
                capsule->isHidden() ? QString() : capsule->text(),
                capsule->isHidden() ? QString() : capsule->toolTip()};
    }

    // The section's visible texts, top to bottom.
    QStringList sectionFor(const QString& mac) {
        InternetAccessSection section(*monitor, clock);
        section.setDevice(device(mac));
        QStringList shown;
        // The note stands alone for devices that cannot be blocked, so nothing else is read when
        // it shows.
        if (!section.onlyNote()->isHidden())
            return {section.onlyNote()->text()};
        shown.append(section.statusLabel()->text());
        if (!section.spinner()->isHidden())
            shown.append(QStringLiteral("(spinner)"));
        QString button = section.menuButton()->text() +
                         (section.menuButton()->isEnabled() ? QString()
                                                            : QStringLiteral(" (disabled)"));
        // The button is the menu of durations itself, with no menu level of its own.
        if (QMenu* menu = section.menuButton()->menu()) {
            // The menu is never opened here, so the signal that opening would send is sent by
            // hand, before the entries are read.
            Q_EMIT menu->aboutToShow();
            button += QStringLiteral(" ▸ ") + entries(*menu).join(QStringLiteral(", "));
        }
        shown.append(button);
        // The order of this list, with the unlock button after it, is the order the expected
        // sections must use.
        for (const QLabel* note :
             {section.signInHint(), section.errorLabel(), section.expiryErrorLabel(),
              section.privateWarning()})
            if (!note->isHidden())
                shown.append(note->text());
        if (!section.unlockButton()->isHidden())
            shown.append(section.unlockButton()->text());
        return shown;
    }
};

TEST_F(BlockControlsTest, EachStateGivesItsEntriesBadgeAndSection) {
    const QString permanentHelp =
        QStringLiteral("Internet blocked permanently (until you allow it)");
    const QString signInHint =
        QStringLiteral("Add your router's sign-in in Settings (Ctrl+,) to block devices.");
    const QString keyringLocked = QStringLiteral(
        "Your keyring is locked, so Velmora can't read the router's sign-in. Unlock the keyring "
        "to block devices.");
    const QString privateWarning = QStringLiteral(
        "This device uses a private Wi-Fi address. If it changes address (for example after "
        "\"Forget this network\", or with iPhone's \"Rotating\" setting), the block won't follow "
        "it.");
    // Works on a copy because replace() edits the string in place. Just the submenu's own title
    // gains the mark; the durations inside still read as enabled.
    const QString disabledSubmenu =
        QString(blockSubmenu).replace("Block internet", "Block internet (disabled)");
    // One state of a device, with the menu, badge and section expected for it; prepare() brings
    // that state about.
    struct Case {
        const char* what;
        QString mac;
        std::function<void()> prepare;
        QStringList menu;
        Badge badge;
        QStringList section;
    };
    // Order matters: the rows share one fixture, and what a prepare() changes stays for the rows
    // after it. The sign-in is cleared for one row, then stored again with the keyring locked,
    // then unlocked with a wrong password. A new row has to set whatever it depends on.
    const Case cases[] = {
        {"gateway", gatewayMAC, [] {}, {}, {false, {}, {}}, {"This is the router."}},
        {"this computer",
         thisMAC,
         [] {},
         {},
         {false, {}, {}},
         {"This computer can't block itself."}},
        {"blocked without an end",
         kidMAC,
         [] {},
         {"Allow internet"},
         {false, "Blocked", permanentHelp},
         {"Blocked permanently", "Allow internet"}},
        {"blocked for 59 more minutes",
         consoleMAC,
         [] {},
         {"Allow internet"},
         {false, "Blocked · 59m left", "Internet blocked until Jun 1, 2025, 12:59 PM"},
         {"Blocked until Jun 1, 2025, 12:59 PM", "Allow internet"}},
        {"ready",
         phoneMAC,
         [] {},
         {blockSubmenu},
         {false, {}, {}},
         {"Allowed", blockSubmenu, privateWarning}},
        {"no sign-in",
         phoneMAC,
         [&] { signIns.signIns.clear(); },
         {disabledSubmenu},
         {false, {}, {}},
         {"Allowed", disabledSubmenu, signInHint, privateWarning}},
        // A sign-in kept in a locked keyring is never called missing; choosing a block is what
        // asks to unlock it.
        {"keyring locked",
         phoneMAC,
         [&] {
             signIns.signIns.insert(gatewayMAC,
                                    RouterSignIn{QStringLiteral("admin"), QStringLiteral("secret")});
             signIns.locked = true;
         },
         {blockSubmenu},
         {false, {}, {}},
         {"Allowed", blockSubmenu, keyringLocked, privateWarning, "Unlock keyring…"}},
        {"paused after a wrong password",
         phoneMAC,
         [&] {
             // Undoes the lock left by the row before, so that the wrong password is what stops
             // the router and not the keyring.
             signIns.locked = false;
             signIns.signIns.insert(gatewayMAC,
                                    RouterSignIn{QStringLiteral("admin"), QStringLiteral("wrong")});
             // The refresh has to run for the refused sign-in to be noticed. The controls then
             // look just as they do with no sign-in at all: entries disabled and the same hint.
             router->signInFailures = {RouterError::wrongPassword()};
             runTask(monitor->refreshRouter());
             ASSERT_TRUE(monitor->routerPaused());
         },
         {disabledSubmenu},
         {false, {}, {}},
         {"Allowed", disabledSubmenu, signInHint, privateWarning}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs before the helpers build their controls, so each control is created with the state
        // already in place.
        c.prepare();
        EXPECT_EQ(menuFor(c.mac), c.menu);
        const Badge badge = badgeFor(c.mac);
        EXPECT_EQ(badge.spinner, c.badge.spinner);
        EXPECT_EQ(badge.text, c.badge.text);
        EXPECT_EQ(badge.help, c.badge.help);
        EXPECT_EQ(sectionFor(c.mac), c.section);
    }
}

TEST_F(BlockControlsTest, WhileAChangeRunsEveryControlOfThatDeviceWaits) {
    // Holds the change open for 10 seconds of the fixture's clock, so the controls can be examined
    // halfway through. A QCoro task starts running when it is called, which is why the change is
    // already in progress on the next line.
    router->changeDelay = 10s;
    QCoro::Task<> unblock = monitor->unblockDevice(kidMAC);
    ASSERT_TRUE(monitor->blockInProgress().contains(kidMAC));

    // The row menu too: a second change would race the first on the router.
    EXPECT_EQ(menuFor(kidMAC), QStringList{"Allow internet (disabled)"});
    const Badge badge = badgeFor(kidMAC);
    // The spinner takes the place of the capsule, while the section keeps the old status, since
    // the router has not finished the change.
    EXPECT_TRUE(badge.spinner);
    EXPECT_EQ(badge.text, QString());
    EXPECT_EQ(sectionFor(kidMAC),
              (QStringList{"Blocked permanently", "(spinner)", "Allow internet (disabled)"}));

    // Lets the delay run out; the task is then awaited to its end, so the last check sees the
    // finished change.
    clock.advance(10s);
    runTask(std::move(unblock));
    EXPECT_EQ(menuFor(kidMAC), QStringList{blockSubmenu});
}

TEST_F(BlockControlsTest, ADurationBlocksThroughTheRouterUntilItsEndFromTheClick) {
    QMenu menu;
    BlockMenuItems::addTo(menu, *monitor, clock, device(phoneMAC));
    // The end counts from the choice, not from when the menu was built.
    clock.advance(5min);
    const QMenu* block = menu.actions().first()->menu();
    block->actions().first()->trigger();
    // Triggering an action returns no task to await, so the event loop runs until no change is in
    // progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->blockInProgress().isEmpty(); }));

    // The router is told to block the device and is then asked for its list of blocked addresses.
    EXPECT_EQ(router->calls,
              conversation({QStringLiteral("block ") + phoneMAC + QStringLiteral(" Bens-Phone"),
                            QStringLiteral("blockedMACs")}));
    ASSERT_TRUE(monitor->history()->blocks);
    // 15 * 60 is 900 seconds from the click. Counted from the building of the menu, the end would
    // fall 300 seconds earlier and this would fail. The exact comparison needs a clock that stands
    // still during the wait.
    EXPECT_EQ(monitor->history()->blocks->value(phoneMAC).until, clock.now().addSecs(15 * 60));
    EXPECT_TRUE(monitor->blockedMACs().contains(phoneMAC));
}

// Uses one section throughout and calls setDevice() once, so the button has to change over by
// itself after each change.
TEST_F(BlockControlsTest, TheInspectorsButtonBlocksForADurationAndThenAllowsAgain) {
    InternetAccessSection section(*monitor, clock);
    section.setDevice(device(phoneMAC));
    QMenu* durations = section.menuButton()->menu();
    ASSERT_NE(durations, nullptr);
    Q_EMIT durations->aboutToShow();
    durations->actions().first()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->blockInProgress().isEmpty(); }));
    EXPECT_TRUE(monitor->blockedMACs().contains(phoneMAC));
    EXPECT_EQ(monitor->blockedUntil(phoneMAC), clock.now().addSecs(15 * 60));

    // For a blocked device the button has no menu and a plain click allows it again. The menu is
    // asked for afresh here, as the earlier pointer may no longer be valid.
    EXPECT_EQ(section.menuButton()->menu(), nullptr);
    EXPECT_EQ(section.menuButton()->text(), QStringLiteral("Allow internet"));
    section.menuButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->blockInProgress().isEmpty(); }));
    EXPECT_FALSE(monitor->blockedMACs().contains(phoneMAC));
    EXPECT_EQ(monitor->blockError(), std::nullopt);
    // Allowed again, the button gets its menu of durations back.
    EXPECT_NE(section.menuButton()->menu(), nullptr);
}

// The same badge is read after the clock moves and updateUsage() runs: 59 minutes less 30 leaves
// 29.
TEST_F(BlockControlsTest, TimeLeftRunsDownWithTheUsageTick) {
    BlockedBadge badge(*monitor, clock);
    badge.setMAC(consoleMAC);
    clock.advance(30min);
    monitor->updateUsage();
    EXPECT_EQ(badge.findChild<Capsule*>()->text(), "Blocked · 29m left");
}

TEST_F(BlockControlsTest, ABlockErrorShowsInEveryDevicesSectionUntilCleared) {
    // Holds one failure, so the first block fails and the second one below goes through.
    router->changeFailures = {RouterError::unexpected(QStringLiteral("The filter is full."))};
    runTask(monitor->blockDevice(device(phoneMAC), std::nullopt));
    InternetAccessSection section(*monitor, clock);
    // The failed block was for the phone; the section shows the laptop, to prove the error is not
    // tied to one device.
    section.setDevice(device(laptopMAC));
    EXPECT_FALSE(section.errorLabel()->isHidden());
    EXPECT_EQ(section.errorLabel()->text(), "The filter is full.");

    // A later change that succeeds clears the error, and the open section hides its label without
    // being set again.
    runTask(monitor->blockDevice(device(phoneMAC), std::nullopt));
    EXPECT_TRUE(section.errorLabel()->isHidden());
}

// An ended block that expiry cannot lift does not count down "0s left" for ever: the badge and
// the inspector say it stays, and why.
TEST_F(BlockControlsTest, AnEndedBlockThatCannotBeLiftedSaysWhy) {
    // The block has 59 minutes left, so an hour takes the clock past its end, while the locked
    // keyring keeps expireBlocks() from signing in to lift it.
    signIns.locked = true;
    clock.advance(std::chrono::hours(1));
    runTask(monitor->expireBlocks());
    const QString why = QStringLiteral(
        "This block has ended but couldn't be lifted. Your keyring is locked, so Velmora can't "
        "read the router's sign-in. Unlock the keyring to block devices. Velmora will try again.");
    ASSERT_EQ(monitor->expiryError(consoleMAC), why);
    const Badge badge = badgeFor(consoleMAC);
    EXPECT_EQ(badge.text, QStringLiteral("Blocked · not lifted"));
    // The help keeps the end time on its first line and adds the reason on a second.
    EXPECT_EQ(badge.help, QStringLiteral("Internet blocked until Jun 1, 2025, 12:59 PM\n") + why);
    const QStringList section = sectionFor(consoleMAC);
    EXPECT_TRUE(section.contains(why)) << section.join(u'|').toStdString();
    EXPECT_TRUE(section.contains(QStringLiteral("Unlock keyring…")));

    // Unlocked from the inspector, the next pass lifts it.
    signIns.promptUnlocks = true;
    InternetAccessSection inspector(*monitor, clock);
    inspector.setDevice(device(consoleMAC));
    inspector.unlockButton()->click();
    // The sign-in must read as stored before the next pass, or expireBlocks() could meet the
    // locked keyring again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return monitor->signInState() == SignInState::stored; }, 5000));
    runTask(monitor->expireBlocks());
    EXPECT_FALSE(monitor->blockedMACs().contains(consoleMAC));
    EXPECT_EQ(monitor->expiryError(consoleMAC), std::nullopt);
}

}  // namespace
}  // namespace velmora::test
