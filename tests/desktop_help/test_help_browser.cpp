#include "desktop/help/DesktopHelpBrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace quorvel;

namespace {

// Makes `relative` below `root` a file holding `text`.
void writeFile(const QString &root, const QString &relative, const QByteArray &text = "<html/>")
{
    const QString path = root + u'/' + relative;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

struct Opened {
    std::vector<QUrl> urls;
    bool result = true;
    DesktopHelpBrowser::UrlOpener opener()
    {
        return [this](const QUrl &url) {
            urls.push_back(url);
            return result;
        };
    }
};

} // namespace

// Where the manual is looked for: beside the program's bin folder (build tree and
// installation alike), else the system's documentation folder.
TEST(HelpBrowser, FindsTheManualBesideTheProgramThenInTheSystemFolder)
{
    const struct {
        const char *name;
        std::vector<const char *> files;
        const char *expected; // relative to the temporary root; "" for none
    } cases[] = {
        { "beside bin",
          { "prefix/share/doc/quorvel/html/index.html" },
          "prefix/share/doc/quorvel/html/index.html" },
        { "system only", { "system/html/index.html" }, "system/html/index.html" },
        { "beside bin wins",
          { "prefix/share/doc/quorvel/html/index.html", "system/html/index.html" },
          "prefix/share/doc/quorvel/html/index.html" },
        { "a folder named index.html is no manual",
          { "prefix/share/doc/quorvel/html/index.html/x" },
          "" },
        { "nowhere", {}, "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("prefix/bin"))));
        for (const char *f : c.files)
            writeFile(root.path(), QString::fromUtf8(f));
        const QString found
            = DesktopHelpBrowser::findManual(root.filePath(QStringLiteral("prefix/bin")),
                                             root.filePath(QStringLiteral("system/html")));
        const QString expected = *c.expected
            ? QDir::cleanPath(root.filePath(QString::fromUtf8(c.expected)))
            : QString();
        EXPECT_EQ(found, expected);
    }
}

// The manual opens as a local file at the window's section; an anchor that is not one of the
// manual's never reaches the desktop.
TEST(HelpBrowser, OpensTheManualFileAtTheAnchor)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    writeFile(root.path(), QStringLiteral("html/index.html"));
    const QString manual = root.filePath(QStringLiteral("html/index.html"));

    const struct {
        const char *anchor;
        bool opens;
        const char *fragment;
    } cases[] = {
        { HelpAnchor::kProperties, true, "dialog-properties" },
        { "", true, nullptr },
        { "dialog-main?x=1", false, nullptr },
        { "dialog-main#other", false, nullptr },
        { "../etc/passwd", false, nullptr },
        { "Dialog-Main", false, nullptr },
        { "dialog main", false, nullptr },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.anchor);
        Opened opened;
        DesktopHelpBrowser browser(manual, opened.opener());
        EXPECT_EQ(browser.showManual(QString::fromUtf8(c.anchor)), c.opens);
        if (!c.opens) {
            EXPECT_TRUE(opened.urls.empty());
            continue;
        }
        ASSERT_EQ(opened.urls.size(), 1u);
        const QUrl &url = opened.urls.front();
        EXPECT_TRUE(url.isLocalFile());
        EXPECT_EQ(url.toLocalFile(), manual);
        EXPECT_TRUE(url.query().isEmpty());
        if (c.fragment)
            EXPECT_EQ(url.fragment(), QString::fromUtf8(c.fragment));
        else
            EXPECT_FALSE(url.hasFragment());
    }
}

// Without a manual, or when the desktop cannot open it, the caller hears of it.
TEST(HelpBrowser, ReportsAManualThatCannotBeShown)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    writeFile(root.path(), QStringLiteral("html/index.html"));
    const QString manual = root.filePath(QStringLiteral("html/index.html"));

    Opened refused;
    refused.result = false;
    DesktopHelpBrowser refusing(manual, refused.opener());
    EXPECT_FALSE(refusing.showManual(QString::fromLatin1(HelpAnchor::kEvents)));
    EXPECT_EQ(refused.urls.size(), 1u);

    Opened none;
    DesktopHelpBrowser noManual(QString(), none.opener());
    EXPECT_FALSE(noManual.showManual(QString::fromLatin1(HelpAnchor::kEvents)));

    // Removed after the start: the desktop would show a browser's error page instead.
    Opened gone;
    DesktopHelpBrowser removed(manual, gone.opener());
    ASSERT_TRUE(QFile::remove(manual));
    EXPECT_FALSE(removed.showManual(QString::fromLatin1(HelpAnchor::kEvents)));
    EXPECT_TRUE(none.urls.empty());
    EXPECT_TRUE(gone.urls.empty());
}

// Every anchor the program opens is a section of the manual the build made.
TEST(HelpBrowser, EveryAnchorIsASectionOfTheBuiltManual)
{
    const QString manual
        = DesktopHelpBrowser::findManual(QStringLiteral(QUORVEL_BIN_DIR), QString());
    ASSERT_FALSE(manual.isEmpty()) << "no manual beside " << QUORVEL_BIN_DIR;
    QFile file(manual);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    for (const char *anchor : HelpAnchor::kAll) {
        EXPECT_TRUE(html.contains(QStringLiteral("id=\"%1\"").arg(QString::fromLatin1(anchor))))
            << anchor;
        EXPECT_TRUE(DesktopHelpBrowser::manualUrl(manual, QString::fromLatin1(anchor)).isValid())
            << anchor;
    }
}
