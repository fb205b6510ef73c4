#pragma once
// The bell of a real machine: the tone on the sound card, on a thread of its
// own.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "base/Bell.h"

namespace velmora {

// Plays the tone on the default ALSA device, off the caller's thread. Each
// BEL sounds in turn, one tone after another; a BEL that would leave more
// than kMaxWaitingMs of tones waiting behind the one that sounds is dropped,
// so a burst of them (noise at a wrong baud rate) rings for a moment, not for
// minutes. Where no sound device opens (a headless machine, a busy device)
// each tone lasts its length in silence, on the same thread, so the queue
// works the same everywhere and nobody waits for it.
class AlsaBell final : public Bell {
public:
    // Plays one tone and returns when it has ended; called on the bell's
    // thread only, one tone at a time.
    using TonePlayer = std::function<void(int frequencyHz, int durationMs)>;

    // The most tones may wait behind the one that sounds, in milliseconds:
    // eight BELs of 250 ms.
    static constexpr int kMaxWaitingMs = 2000;

    AlsaBell();
    explicit AlsaBell(TonePlayer player);
    // Lets a sounding tone finish, drops the ones that wait, then ends the
    // thread.
    ~AlsaBell() override;
    AlsaBell(const AlsaBell&) = delete;
    AlsaBell& operator=(const AlsaBell&) = delete;

    void Beep(int frequencyHz, int durationMs) override;

    // Tones started so far; a dropped BEL starts none.
    uint64_t TonesStarted() const;
    // Returns once no tone is asked for or sounding.
    void WaitUntilQuiet();

    // The tone on the ALSA device, or silence of its length where none opens.
    static void PlayOnAlsa(int frequencyHz, int durationMs);

private:
    void Run();

    TonePlayer player_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable quiet_;
    std::deque<std::pair<int, int>> waiting_;  // pitch and length of each tone not yet begun
    int waitingMs_ = 0;                        // their lengths together
    bool sounding_ = false;
    bool stop_ = false;
    uint64_t started_ = 0;
    std::thread thread_;  // started on the first BEL
};

}  // namespace velmora
