// The service keeps what goes wrong on its channels in its journal.

#include "controls/channel/UnixChannelFactory.h"
#include "service/host/FrmMain.h"
#include "shared/settings/RegistryRoutines.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(ServiceChannelFaults, AnUnusableRuntimeFolderIsJournalledOnce)
{
    test::TempHome tmp;
    DataHome home(tmp.home());
    home.ensure(QString());
    RegistryRoutines reg(home.settingsFile());
    reg.setSubkey("Properties\\TabLog");
    reg.setRegistryValue("chkLogSys", "1");
    // Something that is not a folder where the sockets belong: no endpoint can listen.
    ASSERT_TRUE(QDir(tmp.runtime()).removeRecursively());
    test::writeFile(tmp.runtime(), "not a folder");

    ManualClock clock;
    UnixChannelFactory channels;
    ServiceControls controls;
    controls.home = home;
    controls.clock = &clock;
    controls.channels = &channels;
    FrmMain main(controls);
    main.load();

    const auto journal = [&] {
        QString text;
        for (const QString &f : QDir(home.journalDir()).entryList(QDir::Files))
            text += QString::fromUtf8(test::readFile(home.journalDir() + '/' + f));
        return text;
    };
    QTRY_VERIFY(journal().contains("ErrChannel->runtime folder " + tmp.runtime()));
    QTest::qWait(100);
    EXPECT_EQ(journal().count("ErrChannel->"), 1) << journal().toStdString();
}
