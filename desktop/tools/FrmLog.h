#pragma once

#include "shared/common/Clock.h"
#include "shared/common/DataHome.h"
#include "shared/common/LocaleText.h"

#include <QDate>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace quorvel {

class FileDialogs;
class MessageBoxes;
class TranslationTable;

// The journal viewer: lists the day journals of Journal/, shows the lines of the one picked,
// deletes one, saves a copy elsewhere. Opening it applies the journal retention.
class FrmLog : public QWidget {
    Q_OBJECT
public:
    FrmLog(DataHome home, const TranslationTable &texts, const Clock &clock, MessageBoxes &boxes,
           FileDialogs &dialogs, LocaleText locale = LocaleText(), QWidget *parent = nullptr);

    // Deletes the journals older than "cmbLogFor" keeps; returns how many went.
    int rangeForLog();

    // Lists the files of the list position (0 every file, 1 "*.txt", 2 "*_Sys.txt",
    // 3 "*_Calls.txt") and clears the shown lines.
    void fillList(int position);
    // Shows the lines of a listed file; an empty name shows nothing.
    void showFile(const QString &name);
    void deleteSelected();
    void saveSelectedAs();

    QStringList listedFiles() const;
    QStringList shownLines() const;
    QString selectedFile() const;

    // The day a journal file's name starts with (the locale's short date with "-" for "/"),
    // an invalid date when it starts with none.
    static QDate dateOfName(const QString &name, const LocaleText &locale);
    // `names` (in listing order) newest day first; names without a day keep their order
    // after the dated ones.
    static QStringList newestFirst(const QStringList &names, const LocaleText &locale);

private:
    QString text(int entry) const;
    QString pathOf(const QString &name) const;

    DataHome m_home;
    const TranslationTable &m_texts;
    const Clock &m_clock;
    MessageBoxes &m_boxes;
    FileDialogs &m_dialogs;
    LocaleText m_locale;

    QComboBox *m_whatToShow = nullptr;
    QListWidget *m_files = nullptr;
    QListWidget *m_lines = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_saveAs = nullptr;
};

} // namespace quorvel
