#pragma once

#include "desktop/media/MediaImport.h"
#include "shared/common/DataHome.h"
#include "shared/contacts/ContactRecord.h"
#include "shared/contacts/GreetingFiles.h"

#include <QDialog>
#include <QImage>
#include <QString>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolBar;

namespace quorvel {

class FileDialogs;
class MessageBoxes;
class RegistryRoutines;
class TranslationTable;
class Wave;

// The editor of one contact: who it is, how its calls are answered, whether the call events
// run for it, and notes. OK checks the input, writes the whole record and tells the list.
class FrmContact : public QDialog {
    Q_OBJECT
public:
    struct Parts {
        DataHome home;
        RegistryRoutines &settings;
        const TranslationTable &texts;
        MessageBoxes &boxes;
        FileDialogs &files;
        Wave &wave; // plays greetings on the local sound device
    };

    // The field widths in bytes, which the typing limits and OK's checks keep to.
    static constexpr int kNameBytes = 32;
    static constexpr int kCallerNameBytes = 40;
    static constexpr int kCallerNumberBytes = 40;
    static constexpr int kNotesBytes = 1024;

    explicit FrmContact(Parts parts, QWidget *parent = nullptr);
    ~FrmContact() override;

    // A new contact; each non-empty argument fills its box.
    void openNew(const QString &callerName = QString(), const QString &callerNumber = QString(),
                 const QString &contactName = QString());
    // Edits the contact `name` shown as record `record`. False (and nothing shown) when the
    // file holds no such contact any more. While the editor is open, both only bring it to
    // the front.
    bool openEdit(const QString &name, qint64 record, const QString &callerName,
                  const QString &callerNumber);

    // The window the editor opens over from now on, which it blocks while open; none leaves it
    // modeless. An open editor keeps the window it was opened over.
    void setOwner(QWidget *owner);

    // The list of greetings that a new greeting from the creator joins and is chosen in.
    QComboBox *greetingList() const { return m_greeting; }

    // The values of a specific answer start from the default answering rule.
    void setDefaultAnswering();

    // OK: checks, writes, closes. False when a check failed or the file could not be written;
    // the editor then stays open with the user's input.
    bool save();

    bool isNew() const { return m_newOrEdit == QLatin1String("NEW"); }
    qint64 contactListIndex() const { return m_contactListIndex; }
    QString picFileName() const { return m_picFileName; }

    void accept() override;
    void reject() override;

public slots:
    // Fills the greeting list again, keeping the selected greeting when it is still there
    // (after the greeting creator saved one).
    void refreshGreetings();

signals:
    // A record was written; `contactListIndex` is the record edited, 0 for a new contact.
    void saved(qint64 contactListIndex);
    // "New greeting" on the greeting player: the greeting creator should open.
    void greetingCreatorRequested();
    // A key was refused by a typing limit and the balloon shown on `box`.
    void balloonShown(QWidget *box, const QString &title, const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildGeneralTab(QWidget *page);
    void buildAnsweringTab(QWidget *page);
    void buildEventsTab(QWidget *page);
    void reset();
    bool raiseIfOpen();
    void showEditor();
    void applyAnsweringRule();
    void fail(int tab, QWidget *control, const QString &message);
    QString text(int entry) const;
    QString withName(int entry, const QString &name) const;
    void showPicture();
    void choosePicture();
    void setPictureBusy(bool busy);
    void pictureRead(const QString &source, const MediaImport::Result &r);
    void removePicture();
    // The name a chosen picture gets on its `attempt`th try (1 the plain name).
    QString newPictureName(int attempt) const;
    // Writes the chosen picture into Pics/; its name, or empty when it could not.
    QString writeNewPicture();
    // The picture the record named when editing began, once nothing names it any more.
    void dropOldPicture(const ContactsFile &file);
    void playGreeting();
    void deleteGreeting();
    int soundDevice() const;
    ContactsFile contacts() const;
    qint64 findRecordToWrite() const;

    Parts m_parts;
    GreetingFiles m_greetings;

    QString m_newOrEdit;
    QString m_originalContact;
    QString m_originalCallerName;
    QString m_originalCallerNumber;
    QString m_originalPic;
    QString m_picFileName;
    // A picture chosen in this editor, not yet in Pics/.
    QByteArray m_newPicture;
    QImage m_newPictureImage;
    // Counts the pictures asked for; a result that comes after another one was asked for, or
    // after the editor was reset, is dropped.
    int m_pictureImport = 0;
    bool m_pictureBusy = false;
    QString m_newPictureBase;
    QString m_newPictureDot;
    qint64 m_contactListIndex = 0;
    // The record being edited as it was read: the fields the editor does not show keep it.
    ContactRecord m_loaded;
    QString m_loadedEventsMode;
    bool m_eventsChosen = false;

    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_contactName = nullptr;
    QLineEdit *m_callerName = nullptr;
    QLineEdit *m_callerNumber = nullptr;
    QCheckBox *m_emergency = nullptr;
    QLabel *m_picture = nullptr;
    QPushButton *m_choosePicture = nullptr;
    QPushButton *m_removePicture = nullptr;
    QButtonGroup *m_answerGroup = nullptr;
    QButtonGroup *m_eventsGroup = nullptr;
    QLabel *m_ringsLabel = nullptr;
    QComboBox *m_rings = nullptr;
    QLabel *m_greetingLabel = nullptr;
    QComboBox *m_greeting = nullptr;
    QToolBar *m_player = nullptr;
    QList<QAction *> m_playerActions;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace quorvel
