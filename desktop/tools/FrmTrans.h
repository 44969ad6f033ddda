#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel {

class TranslationTable;

// One translation entry: its number, category and source text, and the translation the user
// writes. The dialog only holds the texts; whoever opened it saves on okPressed and closes it.
class FrmTrans : public QDialog {
    Q_OBJECT
public:
    explicit FrmTrans(const TranslationTable &texts, QWidget *parent = nullptr);

    // The entry of `file` shown; `code` empty when no entry is chosen (OK then stays off).
    void setEntry(const QString &file, const QString &code, const QString &category,
                  const QString &source, const QString &translation);
    // A file that comes with the program: the translation is shown but cannot be changed.
    void setReadOnly(bool readOnly);

    QString file() const { return m_file; }
    // The entry number, 0 when none.
    int code() const;
    QString translation() const;

signals:
    void okPressed();

private:
    void applyEnabled();

    QString m_file;
    bool m_readOnly = false;
    QLabel *m_code = nullptr;
    QLabel *m_category = nullptr;
    QPlainTextEdit *m_source = nullptr;
    QLineEdit *m_translation = nullptr;
    QPushButton *m_ok = nullptr;
};

} // namespace quorvel
