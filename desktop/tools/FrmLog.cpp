/*
 * Journal viewer window. The combo box picks a file pattern, fillList lists the journal
 * directory's matching files newest day first, and picking a file makes showFile load its lines
 * into the right-hand list. The constructor purges journals past the retention setting before the
 * first listing, so purged files never appear. Delete and Save as act only on a file that is both
 * current and selected, and answer through MessageBoxes and FileDialogs callbacks. After a delete
 * the list is rebuilt for the combo's current position.
 */
#include "desktop/tools/FrmLog.h"

#include "desktop/journal/FileDialogs.h"
#include "desktop/journal/MessageBoxes.h"
#include "shared/journal/Journal.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {
// Entry numbers looked up in the translation table through text(); the four combo captions take
// consecutive numbers starting at kEntryFirstKind.
constexpr int kEntryCaption = 631;
constexpr int kEntryFirstKind = 632; // 632..635, one per list position
constexpr int kEntryDisplay = 636;
constexpr int kEntryCat = 637;
constexpr int kEntryDetails = 638;
constexpr int kEntrySaveAs = 639;
constexpr int kEntryDelete = 640;
constexpr int kEntrySaveFailed = 641;
// Caption of the delete confirmation and of the save-failure message box.
const QString kAppTitle = QStringLiteral("Quorvel 1.1");
// A journal line this long is a broken file, not a line to scroll through.
constexpr qsizetype kMaxLineChars = 64 * 1024;

// A translation may have left out the places for the target and the reason; they are not
// lost then.
QString withDetails(const QString &message, const QString &target, const QString &reason)
{
    // Example: with a message "Saving %1 failed: %2" both places are filled. A message without
    // "%2" instead becomes "message target: reason".
    if (message.contains(QLatin1String("%2")))
        return message.arg(target, reason);
    return message + QLatin1Char(' ') + target + QStringLiteral(": ") + reason;
}

// Name filters for each combo position. Position 0 and any unknown position give an empty list,
// which QDir treats as matching every file.
QStringList patternsOf(int position)
{
    switch (position) {
    case 1:
        return { QStringLiteral("*.txt") };
    case 2:
        return { QStringLiteral("*_Sys.txt") };
    case 3:
        return { QStringLiteral("*_Calls.txt") };
    default:
        return {};
    }
}
} // namespace

// The purge runs before the first fillList, so the opening listing already leaves out the removed
// journals; the count it returns is not used here.
FrmLog::FrmLog(DataHome home, const TranslationTable &texts, const Clock &clock,
               MessageBoxes &boxes, FileDialogs &dialogs, LocaleText locale, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_home(std::move(home))
    , m_texts(texts)
    , m_clock(clock)
    , m_boxes(boxes)
    , m_dialogs(dialogs)
    , m_locale(std::move(locale))
{
    setObjectName(QStringLiteral("frmLog"));
    setWindowTitle(text(kEntryCaption));
    if (texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);

    auto *display = new QLabel(text(kEntryDisplay), this);
    display->setObjectName(QStringLiteral("lblDisplay"));
    auto *cat = new QLabel(text(kEntryCat), this);
    cat->setObjectName(QStringLiteral("lblCat"));
    auto *details = new QLabel(text(kEntryDetails), this);
    details->setObjectName(QStringLiteral("lblDetails"));

    m_whatToShow = new QComboBox(this);
    m_whatToShow->setObjectName(QStringLiteral("cmbWhatToShow"));
    for (int i = 0; i < 4; ++i)
        m_whatToShow->addItem(text(kEntryFirstKind + i));
    m_files = new QListWidget(this);
    m_files->setObjectName(QStringLiteral("List1"));
    m_lines = new QListWidget(this);
    m_lines->setObjectName(QStringLiteral("List2"));
    // Uniform item heights let the view skip measuring every row of a long journal, and the
    // fixed-pitch font keeps columns of journal text aligned.
    m_lines->setUniformItemSizes(true);
    m_lines->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_lines->setFont(QFont(QStringLiteral("Monospace")));
    m_delete = new QPushButton(text(kEntryDelete), this);
    m_delete->setObjectName(QStringLiteral("cmdDelete"));
    m_saveAs = new QPushButton(text(kEntrySaveAs), this);
    m_saveAs->setObjectName(QStringLiteral("cmdSaveAs"));
    // Each caption label is the buddy of the control listed under it, so the label's mnemonic
    // moves focus to that control.
    display->setBuddy(m_whatToShow);
    cat->setBuddy(m_files);
    details->setBuddy(m_lines);

    auto *left = new QVBoxLayout;
    left->addWidget(display);
    left->addWidget(m_whatToShow);
    left->addWidget(cat);
    left->addWidget(m_files, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_saveAs);
    buttons->addWidget(m_delete);
    left->addLayout(buttons);
    auto *right = new QVBoxLayout;
    right->addWidget(details);
    right->addWidget(m_lines, 1);
    auto *layout = new QHBoxLayout(this);
    // The file column and the line column share the width one to three.
    layout->addLayout(left, 1);
    layout->addLayout(right, 3);
    resize(900, 520);

    // activated fires only on a user's pick, not on setCurrentIndex, which is why the constructor
    // calls fillList(0) itself after selecting position 0.
    connect(m_whatToShow, &QComboBox::activated, this, &FrmLog::fillList);
    connect(m_files, &QListWidget::currentTextChanged, this, &FrmLog::showFile);
    connect(m_delete, &QPushButton::clicked, this, &FrmLog::deleteSelected);
    connect(m_saveAs, &QPushButton::clicked, this, &FrmLog::saveSelectedAs);

    rangeForLog();
    m_whatToShow->setCurrentIndex(0);
    fillList(0);
    m_saveAs->setFocus();
}

QString FrmLog::text(int entry) const
{
    return m_texts.entry(entry);
}

QString FrmLog::pathOf(const QString &name) const
{
    return m_home.journalDir() + QLatin1Char('/') + name;
}

// A fresh RegistryRoutines and Journal are built on each call, so a months setting changed since
// the window opened is honoured.
int FrmLog::rangeForLog()
{
    const RegistryRoutines settings(m_home.settingsFile());
    return Journal(m_home, m_clock, m_locale).purgeJournal(Journal::monthsToKeep(settings));
}

QDate FrmLog::dateOfName(const QString &name, const LocaleText &locale)
{
    // Example: a short format "dd/MM/yy" becomes "dd-MM-yy", matching a name such as
    // "05-03-24_Sys.txt".
    QString format = locale.shortDateFormat();
    format.replace(QLatin1Char('/'), QLatin1Char('-'));
    // The day part ends where the kind begins ("_Sys.txt"); a name without one is read from its
    // first ten characters.
    const qsizetype kind = name.indexOf(QLatin1Char('_'));
    // For "05-03-24_Sys.txt" the '_' sits at index 8, so the head is "05-03-24". A name starting
    // with '_' (index 0) or having none falls back to its first ten characters.
    const QString head = kind > 0 ? name.left(kind) : name.left(10);
    // Continuing the example: QDate reads "05-03-24" as 5 March 1924, and the step below moves it
    // to 2024. A head that does not match the format gives an invalid date, which is returned as
    // is.
    QDate date = QDate::fromString(head, format);
    // A two-digit year reads as 19xx; the journals are of this century.
    if (date.isValid() && !format.contains(QLatin1String("yyyy")))
        date = date.addYears(100);
    return date;
}

QStringList FrmLog::newestFirst(const QStringList &names, const LocaleText &locale)
{
    QList<std::pair<QDate, QString>> dated;
    dated.reserve(names.size());
    for (const QString &name : names)
        dated.append({ dateOfName(name, locale), name });
    // Valid dates sort before invalid ones, and later dates before earlier ones. stable_sort keeps
    // the incoming name order for equal dates and among the undated names.
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) {
        if (a.first.isValid() != b.first.isValid())
            return a.first.isValid();
        return a.first > b.first;
    });
    QStringList out;
    out.reserve(dated.size());
    for (const auto &entry : std::as_const(dated))
        out << entry.second;
    return out;
}

void FrmLog::fillList(int position)
{
    // Signals are blocked so clearing the list does not send currentTextChanged into showFile; the
    // lines are cleared directly afterwards instead.
    m_files->blockSignals(true);
    m_files->clear();
    m_files->blockSignals(false);
    m_lines->clear();
    const QStringList names
        = QDir(m_home.journalDir()).entryList(patternsOf(position), QDir::Files, QDir::Name);
    // QDir already sorted by name, so files of the same day keep that order once newestFirst
    // regroups them by date.
    m_files->addItems(newestFirst(names, m_locale));
}

void FrmLog::showFile(const QString &name)
{
    if (name.isEmpty())
        return;
    // No early return lies between here and the restore, so the wait cursor is always taken off
    // again, including when the file fails to open.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_lines->clear();
    QFile file(pathOf(name));
    // A file that cannot be opened leaves the line list empty, with no message.
    if (file.open(QIODevice::ReadOnly)) {
        QStringList lines;
        while (!file.atEnd()) {
            // readLine stops at kMaxLineChars, so a longer line comes back in several pieces, each
            // shown as its own row.
            QByteArray line = file.readLine(kMaxLineChars);
            // Both characters are stripped so that CRLF and LF files show the same text.
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            lines << QString::fromUtf8(line);
        }
        m_lines->addItems(lines);
    }
    QApplication::restoreOverrideCursor();
}

void FrmLog::deleteSelected()
{
    const QString name = selectedFile();
    if (name.isEmpty())
        return;
    // The name is captured by value so the confirm callback still has it. The refresh keeps the
    // pattern the combo currently shows.
    auto remove = [this, name] {
        QFile::remove(pathOf(name));
        fillList(m_whatToShow->currentIndex());
    };
    const RegistryRoutines settings(m_home.settingsFile());
    // Only the stored text "1" asks first; any other value deletes at once.
    if (catalogue::readText(settings, catalogue::kWarnBeforeDelete) == QLatin1String("1")) {
        // The answer arrives through the callback, hence the return: remove runs there only on
        // yes.
        m_boxes.confirm(this, kAppTitle, QStringLiteral("Delete ") + name + QStringLiteral(" ?"),
                        [remove](bool yes) {
                            if (yes)
                                remove();
                        });
        return;
    }
    remove();
}

void FrmLog::saveSelectedAs()
{
    const QString name = selectedFile();
    if (name.isEmpty())
        return;
    m_dialogs.saveFile(
        this, QStringLiteral("Save"), name, QStringLiteral("Text files (*.txt);;All files (*)"),
        [this, name](const QString &target) {
            // An empty target means the save dialog was cancelled.
            if (target.isEmpty())
                return;
            QFile source(pathOf(name));
            // QSaveFile writes to a temporary file and replaces the target only on commit, so a
            // failed copy leaves an existing target as it was.
            QSaveFile out(target);
            QString error;
            // The chain keeps the message of the first step that failed; reading, opening the
            // target, then writing and committing.
            if (!source.open(QIODevice::ReadOnly))
                error = source.errorString();
            else if (!out.open(QIODevice::WriteOnly))
                error = out.errorString();
            else if (out.write(source.readAll()) < 0 || !out.commit())
                error = out.errorString();
            // Success is silent; only a failure shows a message, filled in through withDetails.
            if (!error.isEmpty())
                m_boxes.information(this, kAppTitle,
                                    withDetails(text(kEntrySaveFailed), target, error));
        });
}

QStringList FrmLog::listedFiles() const
{
    QStringList out;
    for (int i = 0; i < m_files->count(); ++i)
        out << m_files->item(i)->text();
    return out;
}

QStringList FrmLog::shownLines() const
{
    QStringList out;
    for (int i = 0; i < m_lines->count(); ++i)
        out << m_lines->item(i)->text();
    return out;
}

QString FrmLog::selectedFile() const
{
    // An item can be current without being selected. Then the result is empty, and deleteSelected
    // and saveSelectedAs do nothing.
    const QListWidgetItem *item = m_files->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

} // namespace quorvel
