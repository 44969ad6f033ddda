#include "desktop/journal/SearchWorker.h"

namespace quorvel {

SearchWorker::SearchWorker(QString homeRoot, std::shared_ptr<std::atomic<quint64>> active,
                           QObject *parent)
    : QObject(parent)
    , m_homeRoot(std::move(homeRoot))
    , m_active(std::move(active))
{
    qRegisterMetaType<QList<CallSearch::FolderHits>>();
}

void SearchWorker::run(quint64 id, const CallSearch::Criteria &criteria)
{
    const auto running = [this, id] { return m_active->load(std::memory_order_relaxed) == id; };
    // Each record file's calls go out as soon as the file is read: the next file may be held
    // by the service's lock for a while, and what was found should not wait for it.
    CallSearch::walk(m_homeRoot, QStringLiteral("/Data/Log/"), criteria, running,
                     [&](CallSearch::FolderHits &&hits) {
                         if (running())
                             emit found(id, { std::move(hits) });
                     });
    emit finished(id);
}

} // namespace quorvel
