#pragma once

#include "desktop/help/HelpBrowser.h"

#include <QStringList>

namespace quorvel {

// A help browser that keeps every anchor it is asked to show, for tests.
class RecordingHelpBrowser final : public HelpBrowser {
public:
    explicit RecordingHelpBrowser(bool opens = true)
        : m_opens(opens)
    {
    }

    bool showManual(const QString &anchor) override
    {
        m_anchors.append(anchor);
        return m_opens;
    }

    const QStringList &anchors() const { return m_anchors; }
    void setOpens(bool opens) { m_opens = opens; }

private:
    bool m_opens;
    QStringList m_anchors;
};

} // namespace quorvel
