// Test support: a save cut short as on a full disk. While a FileSizeLimit
// lives, no file of the process can grow past the given size: a write
// beyond it fails (EFBIG) instead of raising SIGXFSZ. Also the names a
// directory holds, to show that a failed save left nothing beside its
// target.
#pragma once

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace testsupport {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

  private:
    rlimit before_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

// The names in a directory, sorted.
inline std::set<std::string> DirectoryNames(const std::string &dir) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace testsupport
