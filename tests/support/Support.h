#pragma once
// Small fixtures shared by the tests: a clock the test sets by hand, a bell
// that records instead of sounding, a recorder for operator messages, and
// pixel helpers.

#include <QImage>
#include <QRect>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

#include "base/Bell.h"
#include "base/Clock.h"
#include "base/Message.h"
#include "base/Colour.h"
#include "screen/Screen.h"

namespace velmora::test {

class ManualClock final : public TickClock {
public:
    uint32_t Now() const override { return now; }
    uint32_t now = 1000;
};

class RecordingBell final : public Bell {
public:
    void Beep(int frequencyHz, int durationMs) override { beeps.emplace_back(frequencyHz, durationMs); }
    std::vector<std::pair<int, int>> beeps;
};

struct MessageLog {
    MessageFn Fn() {
        return [this](const std::string& text) { texts.push_back(text); };
    }
    std::vector<std::string> texts;
};

// While it lives, no regular file may grow past `bytes`, as on a full disk:
// a write beyond fails (EFBIG) instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

// A file's bytes, whole; empty when it cannot be read.
std::string FileText(const std::string& path);
// A pid as a lock file holds it: ten characters and a newline.
std::string PidText(pid_t pid);
// All that can be read from `fd` until its writers close it (a minute at
// most without a byte).
std::string ReadAllFrom(int fd);
// What `work` returns when run in a child process as the user nobody
// (65534), which may neither remove nor read what root keeps to itself;
// nothing when the child could not become that user. Needs root.
std::optional<std::string> AsNobody(const std::function<std::string()>& work);

// Puts the cursor at (col, row) as the device would: the pending-wrap
// column is reached by printing in column 80 (what that cell holds, again).
inline void PlaceCursor(Screen& screen, int col, int row) {
    screen.MoveCursor(col, row);
    if (col == Screen::kPendingWrapCol) screen.Print(screen.CharAt(Screen::Cols, screen.Row()));
}

// The distinct colours ($00BBGGRR) of the pixels of `r` in `image`.
std::set<Colour> ColoursIn(const QImage& image, const QRect& r);

// Whether two images hold the same pixels in `r` (colour only).
bool SamePixels(const QImage& a, const QRect& ra, const QImage& b, const QRect& rb);

}  // namespace velmora::test
