#pragma once
// The bell of a real machine: the tone on the sound card, on a thread of its
// own.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "base/Bell.h"

namespace velmora {

// Plays the tone on the default ALSA device, off the caller's thread. A
// BEL that arrives while a tone is sounding is merged into it, so a burst
// of them (noise at a wrong baud rate) is one tone, not seconds of them.
// Where no sound device opens (a headless machine, a busy device) the tone
// lasts its length in silence, on the same thread, so merging works the same
// everywhere and nobody waits for it.
class AlsaBell final : public Bell {
public:
    // Plays one tone and returns when it has ended; called on the bell's
    // thread only, one tone at a time.
    using TonePlayer = std::function<void(int frequencyHz, int durationMs)>;

    AlsaBell();
    explicit AlsaBell(TonePlayer player);
    // Lets a sounding tone finish, then ends the thread.
    ~AlsaBell() override;
    AlsaBell(const AlsaBell&) = delete;
    AlsaBell& operator=(const AlsaBell&) = delete;

    void Beep(int frequencyHz, int durationMs) override;

    // Tones started so far; a BEL merged into a sounding tone starts none.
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
    bool busy_ = false;  // a tone is asked for or sounding
    int frequencyHz_ = 0;
    int durationMs_ = 0;
    bool stop_ = false;
    uint64_t started_ = 0;
    std::thread thread_;  // started on the first BEL
};

}  // namespace velmora
