/*
 * Dialog for one translation entry. setEntry fills the code and category labels, the read-only
 * source text and the editable translation. applyEnabled then keeps OK on only when the dialog is
 * writable, the code parses to a positive number and a file is named. OK and Enter only emit
 * okPressed; the dialog neither saves nor closes itself on OK, while Close rejects it.
 */
#include "desktop/tools/FrmTrans.h"

#include "shared/translation/TranslationTable.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

FrmTrans::FrmTrans(const TranslationTable &texts, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTrans"));
    setWindowTitle(QStringLiteral("Translation"));
    if (texts.rightToLeft())
        setLayoutDirection(Qt::RightToLeft);

    m_code = new QLabel(this);
    m_code->setObjectName(QStringLiteral("lblCode"));
    m_category = new QLabel(this);
    m_category->setObjectName(QStringLiteral("lblCat"));
    m_source = new QPlainTextEdit(this);
    m_source->setObjectName(QStringLiteral("txtSrc"));
    m_source->setReadOnly(true);
    m_source->setMaximumHeight(90);
    // One line: an entry is one line of the language file.
    m_translation = new QLineEdit(this);
    m_translation->setObjectName(QStringLiteral("txtTrn"));
    m_translation->setMinimumWidth(360);

    auto *form = new QFormLayout;
    auto *codeLabel = new QLabel(QStringLiteral("Code:"), this);
    codeLabel->setObjectName(QStringLiteral("lblCodeCaption"));
    auto *catLabel = new QLabel(QStringLiteral("Category:"), this);
    catLabel->setObjectName(QStringLiteral("lblCatCaption"));
    form->addRow(codeLabel, m_code);
    form->addRow(catLabel, m_category);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_ok->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("cmdCancel"));
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(close, QDialogButtonBox::RejectRole);
    // OK is wired only to okPressed; its AcceptRole places it in the box, but nothing connects the
    // box to accept.
    connect(m_ok, &QPushButton::clicked, this, &FrmTrans::okPressed);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the translation means OK, as the default button would.
    connect(m_translation, &QLineEdit::returnPressed, this, [this] {
        if (m_ok->isEnabled())
            emit okPressed();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_source);
    layout->addWidget(m_translation);
    layout->addWidget(buttons);
    // Run last so OK starts disabled: no code and no file are set yet.
    applyEnabled();
}

void FrmTrans::setEntry(const QString &file, const QString &code, const QString &category,
                        const QString &source, const QString &translation)
{
    m_file = file;
    m_code->setText(code);
    m_category->setText(category);
    m_source->setPlainText(source);
    m_translation->setText(translation);
    // Must follow the texts, since applyEnabled reads the code back from its label.
    applyEnabled();
}

void FrmTrans::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    applyEnabled();
}

int FrmTrans::code() const
{
    // An empty or non-numeric label gives 0, so "" stays 0 and keeps OK off, while "12" gives 12.
    return m_code->text().toInt();
}

QString FrmTrans::translation() const
{
    return m_translation->text();
}

void FrmTrans::applyEnabled()
{
    m_translation->setReadOnly(m_readOnly);
    m_ok->setEnabled(!m_readOnly && code() > 0 && !m_file.isEmpty());
}

} // namespace quorvel
