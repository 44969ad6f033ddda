#pragma once

#include "desktop/journal/CallSearch.h"

#include <QList>
#include <QMetaType>
#include <QObject>

#include <atomic>
#include <memory>

Q_DECLARE_METATYPE(quorvel::CallSearch::FolderHits)

namespace quorvel {

// Runs searches of the calls journal on its own thread and streams what it finds back, one
// batch per record file, so the window answers while ten years of record files are read.
//
// Each search has an id. The window owns `active`: the walk goes on while it holds the id of
// that walk, so storing another value (0 to stop, or a newer search's id) ends it within the
// record being read.
class SearchWorker : public QObject {
    Q_OBJECT
public:
    SearchWorker(QString homeRoot, std::shared_ptr<std::atomic<quint64>> active,
                 QObject *parent = nullptr);

    // Walks Data/Log of the data home for `criteria` as search `id`.
    void run(quint64 id, const quorvel::CallSearch::Criteria &criteria);

signals:
    void found(quint64 id, const QList<quorvel::CallSearch::FolderHits> &batch);
    // The walk of `id` has ended: completed, or stopped.
    void finished(quint64 id);

private:
    QString m_homeRoot;
    std::shared_ptr<std::atomic<quint64>> m_active;
};

} // namespace quorvel
