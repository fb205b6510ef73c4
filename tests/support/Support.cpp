/*
 * Caps the process's file size for a scope, and reads or compares image pixels by colour.
 */
#include "support/Support.h"

#include <algorithm>
#include <csignal>

namespace velmora::test {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // Only the soft limit drops, never above the hard one, so the destructor can raise it again
    // without privileges.
    limit.rlim_cur = std::min(bytes, saved_.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

std::set<Colour> ColoursIn(const QImage& image, const QRect& r) {
    std::set<Colour> out;
    // bottom() is inclusive: top 5 with height 3 visits rows 5, 6 and 7.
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
            if ((a.pixel(ra.left() + x, ra.top() + y) & 0xFFFFFFu) != (b.pixel(rb.left() + x, rb.top() + y) & 0xFFFFFFu))
                return false;
    return true;
}

}  // namespace velmora::test
