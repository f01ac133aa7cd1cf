// Test support: how many times a file was written whole, as the kernel
// tells it (inotify) while a FileWrites lives. A file replaced by renaming
// a new one over it counts once per rename; a file written in place once
// per close after writing.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace testsupport {

class FileWrites {
  public:
    explicit FileWrites(const std::string &path) {
        const size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
        name_ = slash == std::string::npos ? path : path.substr(slash + 1);
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FileWrites() {
        if (fd_ >= 0) close(fd_);
    }
    FileWrites(const FileWrites &) = delete;
    FileWrites &operator=(const FileWrites &) = delete;

    bool ok() const { return fd_ >= 0; }
    // The writes seen so far.
    int Count() {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && name_ == event->name) ++count_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count_;
    }

  private:
    int fd_ = -1;
    int count_ = 0;
    std::string name_;
};

}  // namespace testsupport
