#pragma once

#include "shared/translation/TranslationFiles.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace quorvel {

class MessageBoxes;
class TranslationTable;

// Makes a new translation file, or gives one a new name and direction. Refusals (a name that
// is taken, not a plain file name, a file that comes with the program) leave the dialog open
// for another try.
class FrmTransFile : public QDialog {
    Q_OBJECT
public:
    FrmTransFile(const DataHome &home, const TranslationTable &texts, MessageBoxes &boxes,
                 QWidget *parent = nullptr);

    // "NEW": an empty name, left to right.
    void setNew();
    // "EDIT" of the file `original`.
    void setEdit(const QString &original, bool rightToLeft);

    QString newOrEdit() const { return m_newOrEdit; }
    QString originalName() const { return m_original; }

    // What OK does; public for the window that opened the dialog and for tests.
    void confirm();

signals:
    // The file now stands in Trans/ under `name`.
    void fileWritten(const QString &name);

private:
    void refuse(const QString &text);

    DataHome m_home;
    TranslationFiles m_files;
    MessageBoxes &m_boxes;
    QString m_newOrEdit;
    QString m_original;
    QLineEdit *m_name = nullptr;
    QCheckBox *m_rightToLeft = nullptr;
};

} // namespace quorvel
