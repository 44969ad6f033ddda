#pragma once

#include "desktop/journal/DayFileReader.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace quorvel {

// Reads record files for the calls list on a thread of its own, so the window answers while a
// big or damaged day is read.
//
// The service may ask for a reload at every call and a remote caller at every key, far faster
// than a day is read: at most one read runs, and of the requests made meanwhile only the
// newest waits for it; the others are forgotten. A running read of another folder than the
// newest request is given up.
class CallsLoader : public QObject {
    Q_OBJECT
public:
    explicit CallsLoader(QObject *parent = nullptr);
    ~CallsLoader() override;

    // Reads `path`, the record file of folder `key`, when no read runs; else after it.
    void request(const QString &key, const QString &path);
    // A read runs or waits.
    bool busy() const { return m_running || m_pending.has_value(); }
    // Reads started since construction.
    quint64 readsStarted() const { return m_started; }

signals:
    // A read has ended (not for one that was given up), on the thread the loader lives on.
    void loaded(std::shared_ptr<quorvel::DayFile> day);

private:
    struct Request {
        QString key;
        QString path;
    };
    void start(const Request &request);
    void finish(const std::shared_ptr<DayFile> &day);

    QThread m_thread;
    QObject *m_reader = nullptr; // lives on m_thread
    // Changes whenever the newest request names another folder; a read of the old one stops.
    std::shared_ptr<std::atomic<quint64>> m_folderTurn;
    QString m_newestKey;
    bool m_running = false;
    std::optional<Request> m_pending;
    quint64 m_started = 0;
};

} // namespace quorvel
