#include "desktop/journal/SearchWorker.h"

#include <QElapsedTimer>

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
    const auto alive = [this, id] { return m_active->load(std::memory_order_relaxed) == id; };
    QList<CallSearch::FolderHits> batch;
    qsizetype gathered = 0;
    QElapsedTimer sinceFlush;
    sinceFlush.start();
    const auto flush = [&] {
        if (!batch.isEmpty() && alive())
            emit found(id, batch);
        batch.clear();
        gathered = 0;
        sinceFlush.restart();
    };
    // Tested before every record: also sends calls that have waited too long while the walk
    // goes through files without matches.
    const auto running = [&] {
        if (!batch.isEmpty() && sinceFlush.elapsed() >= kBatchMs)
            flush();
        return alive();
    };
    CallSearch::walk(m_homeRoot, QStringLiteral("/Data/Log/"), criteria, running,
                     [&](CallSearch::FolderHits &&hits) {
                         gathered += hits.calls.size();
                         batch.append(std::move(hits));
                         if (gathered >= kBatchCalls || sinceFlush.elapsed() >= kBatchMs)
                             flush();
                     });
    flush();
    emit finished(id);
}

} // namespace quorvel
