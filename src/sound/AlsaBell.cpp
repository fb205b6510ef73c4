#include "sound/AlsaBell.h"

#include <alsa/asoundlib.h>

#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

namespace velmora {

namespace {

constexpr unsigned kRate = 48000;

// ALSA prints its configuration complaints to stderr when a machine has no
// card; a missing sound device is normal here and not worth a line.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

bool PlayTone(int frequencyHz, int durationMs) {
    snd_lib_error_set_handler(QuietAlsa);
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking so that a device held by another program fails
    // at once instead of holding up the bell's thread.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    bool ok = snd_pcm_nonblock(pcm, 0) == 0 &&
              snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1, 50000) == 0;
    if (ok) {
        const size_t frames = static_cast<size_t>(kRate) * static_cast<size_t>(durationMs) / 1000;
        std::vector<int16_t> samples(frames);
        const size_t ramp = kRate / 200;  // 5 ms in and out, so the tone does not click
        for (size_t i = 0; i < frames; ++i) {
            double gain = 0.25;
            if (i < ramp) gain *= static_cast<double>(i) / ramp;
            if (frames - i < ramp) gain *= static_cast<double>(frames - i) / ramp;
            samples[i] = static_cast<int16_t>(32767.0 * gain *
                                              std::sin(2.0 * M_PI * frequencyHz * static_cast<double>(i) / kRate));
        }
        size_t done = 0;
        while (ok && done < frames) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + done, frames - done);
            if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
            if (n < 0) ok = false;
            else done += static_cast<size_t>(n);
        }
        if (ok) snd_pcm_drain(pcm);
    }
    snd_pcm_close(pcm);
    return ok;
}

}  // namespace

void AlsaBell::PlayOnAlsa(int frequencyHz, int durationMs) {
    const auto start = std::chrono::steady_clock::now();
    if (frequencyHz > 0 && durationMs > 0) PlayTone(frequencyHz, durationMs);
    // With or without sound the tone lasts its length: the next one waits.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(durationMs));
}

AlsaBell::AlsaBell() : AlsaBell(&AlsaBell::PlayOnAlsa) {}

AlsaBell::AlsaBell(TonePlayer player) : player_(std::move(player)) {}

AlsaBell::~AlsaBell() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        waiting_.clear();
        waitingMs_ = 0;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void AlsaBell::Beep(int frequencyHz, int durationMs) {
    {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        // A tone longer than the bound still sounds when nothing waits.
        if (!waiting_.empty() && waitingMs_ + durationMs > kMaxWaitingMs) return;
        waiting_.emplace_back(frequencyHz, durationMs);
        waitingMs_ += durationMs;
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    wake_.notify_one();
}

uint64_t AlsaBell::TonesStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void AlsaBell::WaitUntilQuiet() {
    std::unique_lock lock(mutex_);
    quiet_.wait(lock, [this] { return waiting_.empty() && !sounding_; });
}

// The bell's thread: plays the waiting tones one after another, oldest
// first, and sleeps while none waits. Nothing else runs here.
void AlsaBell::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return !waiting_.empty() || stop_; });
        if (stop_) break;
        const auto [hz, ms] = waiting_.front();
        waiting_.pop_front();
        waitingMs_ -= ms;
        sounding_ = true;
        ++started_;
        lock.unlock();
        player_(hz, ms);
        lock.lock();
        sounding_ = false;
        if (waiting_.empty()) quiet_.notify_all();
    }
    quiet_.notify_all();
}

}  // namespace velmora
