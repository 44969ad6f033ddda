// The modem list: found the way the line service finds modems, on a thread of its own, with
// the simulated modem on a pty standing in for a USB voice modem.
#include "controls/modem/VoiceModemConfig.h"
#include "controls/serial/SerialPort.h"
#include "desktop/settings/ProbedModemList.h"
#include "shared/common/DataHome.h"
#include "shared/settings/RegistryRoutines.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

constexpr int kWaitMs = 20000;

TEST(ModemList, FindsTheConfiguredModemByNameWithoutBlockingAndKeepsItWhileHeld)
{
    TempHome tmp;
    DataHome home(tmp.home());
    home.ensure();
    const QString link = tmp.runtime() + "/modem";
    QProcess sim;
    sim.start(binPath("quorvel-modemsim"),
              { "--link", link, "--log", tmp.runtime() + "/sim.log", "--capture",
                tmp.runtime() + "/capture" });
    ASSERT_TRUE(sim.waitForStarted(kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(link); }, kWaitMs));

    RegistryRoutines settings(home.settingsFile());
    settings.setSubkey("Properties\\TabDevices");
    // A port that is not there is listed too: the user named it.
    settings.setRegistryValue("ModemPorts", link + ";" + tmp.runtime() + "/ttyGONE");
    VoiceModemConfig config = VoiceModemConfig::fromSettings(RegistryRoutines(home.settingsFile()));
    config.lockDirectory = tmp.runtime();

    ProbedModemList list(config);
    QSignalSpy listed(&list, &ModemList::listed);
    list.refresh();
    // The window goes on at once; the answer comes later.
    EXPECT_TRUE(list.busy());
    EXPECT_TRUE(list.entries().isEmpty());
    ASSERT_TRUE(listed.wait(kWaitMs));
    const QList<ModemListEntry> found = list.entries();
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].port, link);
    EXPECT_TRUE(found[0].caps.name.contains(link)) << found[0].caps.name.toStdString();
    EXPECT_TRUE(found[0].recommended());
    EXPECT_EQ(found[1].port, tmp.runtime() + "/ttyGONE");
    EXPECT_FALSE(found[1].recommended());

    // While the line service holds the port the modem cannot be asked; its remembered name
    // still matches the stored choice.
    SerialPort held;
    SerialPort::Settings portSettings;
    portSettings.lockDirectory = tmp.runtime();
    ASSERT_TRUE(held.open(link, portSettings));
    list.refresh();
    ASSERT_TRUE(listed.wait(kWaitMs));
    ASSERT_FALSE(list.entries().isEmpty());
    EXPECT_EQ(list.entries()[0].caps.name, found[0].caps.name);
    held.close();
    sim.kill();
    sim.waitForFinished(5000);
}

} // namespace
} // namespace quorvel::test
