#pragma once

#include <sys/resource.h>

namespace quorvel::test {

// A full disk for one scope, without root or a small file system: caps the size of any file
// this process writes at `bytes` (RLIMIT_FSIZE) and ignores SIGXFSZ, so a write past the cap
// fails with EFBIG after writing what fits, as a write to a full disk fails with ENOSPC.
// Restores the old limit and signal action when it ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit m_old;
    void (*m_oldHandler)(int);
};

} // namespace quorvel::test
