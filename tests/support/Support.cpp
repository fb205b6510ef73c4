/*
 * Helpers that act on the whole process or on images. A FileSizeLimit lowers a process-wide limit
 * for as long as it lives, and AsNobody gets a forked child's string back through a pipe that
 * ReadAllFrom drains.
 */
#include "support/Support.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::test {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit moves, capped at the hard one, so the destructor can raise it again
    // without privileges.
    limit.rlim_cur = std::min(bytes, saved_.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string PidText(pid_t pid) {
    char text[16];
    // Pid 1234 becomes six spaces, the four digits and a newline.
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

std::string ReadAllFrom(int fd) {
    std::string out;
    char buf[512];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

std::optional<std::string> AsNobody(const std::function<std::string()>& work) {
    int told[2];
    if (pipe(told) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(told[0]);
        constexpr uid_t kNobody = 65534;
        // The group changes first: after setuid gives up root, setgid would be refused.
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
        const std::string report = work();
        (void)!write(told[1], report.data(), report.size());
        _exit(0);
    }
    // While the parent held this write end, ReadAllFrom would see no end of file and would sit out
    // its minute.
    close(told[1]);
    // Read before waitpid: a child blocked on a full pipe would never exit.
    std::string report = ReadAllFrom(told[0]);
    close(told[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return report;
}

std::set<Colour> ColoursIn(const QImage& image, const QRect& r) {
    std::set<Colour> out;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) out.insert(FromQRgb(image.pixel(x, y)));
    return out;
}

bool SamePixels(const QImage& a, const QRect& ra, const QImage& b, const QRect& rb) {
    if (ra.size() != rb.size()) return false;
    // Offsets run from each rectangle's own corner; the mask drops alpha, so 0xFF102030 equals
    // 0x00102030.
    for (int y = 0; y < ra.height(); ++y)
        for (int x = 0; x < ra.width(); ++x)
            if ((a.pixel(ra.left() + x, ra.top() + y) & 0xFFFFFFu) !=
                (b.pixel(rb.left() + x, rb.top() + y) & 0xFFFFFFu))
                return false;
    return true;
}

}  // namespace velmora::test
