/*
 * Saves the old file-size limit and SIGXFSZ action, then lowers only the soft limit. The
 * destructor puts both back in reverse order.
 */
#include "tests/support/FileSizeLimit.h"

#include <csignal>

namespace quorvel::test {

FileSizeLimit::FileSizeLimit(long long bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit capped = m_old;
    capped.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &capped);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
}

} // namespace quorvel::test
