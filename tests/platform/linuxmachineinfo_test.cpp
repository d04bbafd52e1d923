/*
 * Checks what the machine-info reader makes of sysfs files, using a temporary folder in place of
 * the file system root. Tests write files or add power supplies, then ask a newly built reader for
 * the model, the vendor or the battery. Files stay in place between the steps of a test, so later
 * checks also show which source wins.
 */
#include "platform/linux/linuxmachineinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// A folder laid out like the parts of sysfs the reader looks at.
class FakeSysfs {
public:
    // Creates missing parent folders and replaces an existing file. The file is closed on return,
    // so the content is on disk before a reader looks.
    void write(const QString& relativePath, const QByteArray& content) {
        const QString path = m_root.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // As in sysfs, the class folder holds links to the devices' own folders.
    void addSupply(const QString& name, const QByteArray& type, const QByteArray& scope = {}) {
        const QString device = "sys/devices/platform/power_supply/" + name;
        write(device + "/type", type + '\n');
        // Without a scope argument no scope file is made at all, which is a case of its own for
        // battery detection.
        if (!scope.isEmpty())
            write(device + "/scope", scope + '\n');
        QDir().mkpath(m_root.filePath("sys/class/power_supply"));
        ASSERT_TRUE(QFile::link(m_root.filePath(device),
                                m_root.filePath("sys/class/power_supply/" + name)));
    }
    LinuxMachineInfo reader() const { return LinuxMachineInfo(m_root.path()); }

private:
    QTemporaryDir m_root;
};

TEST(LinuxMachineInfoTest, ModelFromDmiElseDeviceTree) {
    FakeSysfs sysfs;
    EXPECT_EQ(sysfs.reader().model(), QString());

    // The text has 30 characters; the length of 31 takes in the closing zero byte, which must not
    // end up in the model.
    sysfs.write("sys/firmware/devicetree/base/model",
                QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31));
    EXPECT_EQ(sysfs.reader().model(), "Raspberry Pi 4 Model B Rev 1.4");

    // The device tree file is still there, so this shows that the DMI name comes first.
    sysfs.write("sys/class/dmi/id/product_name", "MacBookPro18,1\n");
    EXPECT_EQ(sysfs.reader().model(), "MacBookPro18,1");
}

TEST(LinuxMachineInfoTest, FirmwarePlaceholdersCountAsUnknown) {
    FakeSysfs sysfs;
    sysfs.write("sys/class/dmi/id/sys_vendor", "To Be Filled By O.E.M.\n");
    sysfs.write("sys/class/dmi/id/product_name", "System Product Name\n");
    EXPECT_EQ(sysfs.reader().vendor(), QString());
    EXPECT_EQ(sysfs.reader().model(), QString());

    sysfs.write("sys/class/dmi/id/sys_vendor", "LENOVO\n");
    EXPECT_EQ(sysfs.reader().vendor(), "LENOVO");
}

TEST(LinuxMachineInfoTest, OnlyAnOwnBatteryCounts) {
    FakeSysfs sysfs;
    EXPECT_FALSE(sysfs.reader().hasBattery());

    sysfs.addSupply("AC", "Mains");
    // Scope "Device" marks a battery inside a peripheral, which must not make the computer look
    // like a laptop.
    sysfs.addSupply("hidpp_battery_0", "Battery", "Device");
    EXPECT_FALSE(sysfs.reader().hasBattery());

    sysfs.addSupply("BAT0", "Battery", "System");
    EXPECT_TRUE(sysfs.reader().hasBattery());
}

TEST(LinuxMachineInfoTest, BatteryWithoutScopeIsTheComputers) {
    FakeSysfs sysfs;
    sysfs.addSupply("BAT1", "Battery");
    EXPECT_TRUE(sysfs.reader().hasBattery());
}

}  // namespace
}  // namespace velmora
