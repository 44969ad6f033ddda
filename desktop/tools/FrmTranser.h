#pragma once

#include "shared/translation/TranslationFiles.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QPushButton;
class QStatusBar;
class QTableWidget;

namespace quorvel {

class FrmTrans;
class FrmTransFile;
class MessageBoxes;
class TranslationTable;

// The translator: a source language and the translation being written, side by side, one row
// per text with its category. Each accepted entry is written to the translation file at once;
// the program shows the new texts at its next start. Languages that come with the program can
// be read and used as a source but not changed.
class FrmTranser : public QWidget {
    Q_OBJECT
public:
    // Grid columns.
    enum Column { ColCode, ColCategory, ColSource, ColTrans };

    FrmTranser(DataHome home, const TranslationTable &texts, MessageBoxes &boxes,
               QWidget *parent = nullptr);
    ~FrmTranser() override;

    // Refills both lists with the files of Trans/ and selects the first, then the names given
    // (when not empty). The grid is not refilled.
    void setCmbs(const QString &source, const QString &translation);
    // Fills the grid and the editable table from the two selected files.
    void fillTable();
    // The "Load" button.
    void load() { fillTable(); }
    bool isRTL(const QString &name) const { return m_files.isRightToLeft(name); }
    bool transEditable(const QString &name) const { return m_files.isEditable(name); }

    // Opens the entry dialog on a grid row; rows without a code (headings) open nothing.
    void openEntry(int row);
    // "Edit Value": the entry dialog on the current row, or empty when there is none.
    void editValue();
    // "New", "Edit", "Delete". Deleting the language the program shows asks first.
    void newFile();
    void editFile();
    void deleteFile();

    // The translation file the grid shows; edits go to this file only.
    QString shownTranslation() const { return m_shown; }
    const QStringList &editableTable() const { return m_table; }
    // The open entry or file dialog, if any.
    FrmTrans *entryDialog() const;
    FrmTransFile *fileDialog() const;

private:
    void acceptEntry(FrmTrans *dialog);
    void showEntry(const QString &code, const QString &category, const QString &source,
                   const QString &translation);
    void showFileDialog();
    bool refuseBasic(const QString &name);
    void removeFile(const QString &name);

    DataHome m_home;
    TranslationFiles m_files;
    const TranslationTable &m_texts;
    MessageBoxes &m_boxes;
    QStringList m_table;
    QString m_shown;

    QComboBox *m_source = nullptr;
    QComboBox *m_trans = nullptr;
    QTableWidget *m_grid = nullptr;
    QStatusBar *m_status = nullptr;
    QPointer<FrmTrans> m_entry;
    QPointer<FrmTransFile> m_fileDialog;
};

} // namespace quorvel
