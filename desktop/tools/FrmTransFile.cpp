/*
 * Dialog that creates or renames a translation file through TranslationFiles. setNew or setEdit
 * puts it in one of two modes, recorded as the strings "NEW" and "EDIT", and confirm acts on that
 * mode. In NEW mode it checks the name itself and then creates the file; in EDIT mode it renames
 * from the remembered original. A refusal shows a message and leaves the dialog open. Success
 * updates the language setting if the file in use was renamed, emits fileWritten and accepts.
 */
#include "desktop/tools/FrmTransFile.h"

#include "desktop/journal/MessageBoxes.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {
// Shown both for a name already in use and for an empty name.
const QString kNameTaken = QStringLiteral("Translation name already exist");
} // namespace

FrmTransFile::FrmTransFile(const DataHome &home, const TranslationTable &texts, MessageBoxes &boxes,
                           QWidget *parent)
    : QDialog(parent)
    , m_home(home)
    , m_files(home)
    , m_boxes(boxes)
{
    setObjectName(QStringLiteral("frmTransFile"));
    if (texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("txtTransFileName"));
    m_name->setPlaceholderText(QStringLiteral("e.g. deu.txt"));
    m_name->setMinimumWidth(260);
    m_rightToLeft = new QCheckBox(QStringLiteral("Right to left"), this);
    m_rightToLeft->setObjectName(QStringLiteral("chkRTL"));

    auto *form = new QFormLayout;
    auto *nameLabel = new QLabel(QStringLiteral("File name:"), this);
    nameLabel->setObjectName(QStringLiteral("lblTransFileName"));
    form->addRow(nameLabel, m_name);
    form->addRow(QString(), m_rightToLeft);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    connect(ok, &QPushButton::clicked, this, &FrmTransFile::confirm);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The dialog starts in NEW mode, with an empty name and left to right.
    setNew();
}

void FrmTransFile::setNew()
{
    m_newOrEdit = QStringLiteral("NEW");
    m_original.clear();
    m_name->clear();
    m_rightToLeft->setChecked(false);
    setWindowTitle(QStringLiteral("New translation"));
}

void FrmTransFile::setEdit(const QString &original, bool rightToLeft)
{
    m_newOrEdit = QStringLiteral("EDIT");
    m_original = original;
    m_name->setText(original);
    m_rightToLeft->setChecked(rightToLeft);
    setWindowTitle(QStringLiteral("Translation file"));
}

void FrmTransFile::refuse(const QString &text)
{
    // The window title serves as the caption, so it reads "New translation" or "Translation file"
    // according to the mode.
    m_boxes.information(this, windowTitle(), text);
}

void FrmTransFile::confirm()
{
    const QString name = m_name->text();
    const bool rightToLeft = m_rightToLeft->isChecked();
    TranslationFiles::Result result;
    // Any mode other than "NEW" is handled as an edit of m_original.
    if (m_newOrEdit == QLatin1String("NEW")) {
        // An empty name counts as taken, as it always has.
        if (name.isEmpty() || m_files.nameTaken(name)) {
            refuse(kNameTaken);
            return;
        }
        // create may still refuse for its own reasons; the message then comes from lastError
        // below.
        result = m_files.create(name, rightToLeft);
    } else {
        // The name may stay the same, in which case only the direction changes.
        result = m_files.rename(m_original, name, rightToLeft);
    }
    // Any result other than Done keeps the dialog open with the files' own error text.
    if (result != TranslationFiles::Result::Done) {
        refuse(m_files.lastError());
        return;
    }
    if (m_newOrEdit == QLatin1String("EDIT") && name != m_original) {
        // The language in use keeps being the one loaded at the next start; under its old
        // name there would be nothing to load and every caption would come up empty.
        const RegistryRoutines settings(m_home.settingsFile());
        // Only a setting that names the old file is rewritten; a different language in use is left
        // alone.
        if (catalogue::readText(settings, catalogue::kLanguageFile) == m_original)
            catalogue::write(settings, catalogue::kLanguageFile, name);
    }
    // Emitted before accept, while the dialog still exists, so the receiver can refresh its lists
    // first.
    emit fileWritten(name);
    accept();
}

} // namespace quorvel
