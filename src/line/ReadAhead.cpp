#include "line/ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmora {

ReadAhead::ReadAhead() : ring_(new uint8_t[kCapacity]) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ReadAhead::~ReadAhead() {
    Stop();
    if (wake_ >= 0) ::close(wake_);
}

void ReadAhead::Start(int fd) {
    Stop();
    fd_ = fd;
    // Without its wake-up the thread could not be stopped while it waits;
    // Take's own reads then carry the line alone.
    if (wake_ >= 0) thread_ = std::thread([this] { Run(); });
    // A new line is news to whoever sleeps until something happens.
    std::lock_guard lock(mutex_);
    Arrived();
}

void ReadAhead::OnArrival(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wakeHook_ = std::move(wake);
}

bool ReadAhead::Arm() {
    std::lock_guard lock(mutex_);
    // Without the thread, only Take's own reads see the line.
    if (size_ > 0 || error_ != 0 || (fd_ >= 0 && !thread_.joinable())) return false;
    armed_ = true;
    return true;
}

bool ReadAhead::Pending() {
    std::lock_guard lock(mutex_);
    return size_ > 0 || error_ != 0;
}

void ReadAhead::Arrived() {
    arrived_.notify_one();
    if (armed_ && wakeHook_) {
        armed_ = false;
        wakeHook_();
    }
}

void ReadAhead::Join() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        arrived_.notify_all();
        const uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
        uint64_t count = 0;
        (void)!::read(wake_, &count, sizeof count);
    }
}

size_t ReadAhead::Halt(int error) {
    Join();
    std::lock_guard lock(mutex_);
    fd_ = -1;
    stop_ = false;
    if (error_ == 0) error_ = error;
    return size_;
}

void ReadAhead::Stop() {
    Join();
    std::lock_guard lock(mutex_);
    fd_ = -1;
    head_ = size_ = 0;
    error_ = 0;
    stop_ = false;
}

ReadAhead::Got ReadAhead::ReadOnce(std::unique_lock<std::mutex>& lock) {
    const size_t tail = (head_ + size_) % kCapacity;
    const size_t room = std::min(kCapacity - size_, kCapacity - tail);
    if (reading_) return Got::Busy;
    if (room == 0 || error_ != 0 || fd_ < 0) return Got::Nothing;
    reading_ = true;
    uint8_t* const into = ring_.get() + tail;
    const int fd = fd_;
    lock.unlock();
    const ssize_t n = ::read(fd, into, room);
    const int code = errno;
    lock.lock();
    reading_ = false;
    // Peek may wait for this read to end.
    arrived_.notify_all();
    if (n > 0) {
        size_ += static_cast<size_t>(n);
        return Got::Bytes;
    }
    if (n < 0 && (code == EAGAIN || code == EINTR)) return Got::Nothing;
    // A tty whose far end went away (an adapter pulled, a pty master closed)
    // reads 0 bytes for ever: that is the input/output error it stands for.
    error_ = n == 0 ? EIO : code;
    return Got::Failure;
}

void ReadAhead::Run() {
    std::unique_lock lock(mutex_);
    bool wokeOnTrouble = false;
    while (!stop_ && error_ == 0) {
        // A full store is read into again once a good part of it is free.
        if (size_ == kCapacity) room_.wait(lock, [this] { return stop_ || kCapacity - size_ >= kRefill; });
        if (stop_) break;
        const size_t before = size_;
        const Got got = ReadOnce(lock);
        if (got == Got::Busy) {
            // Peek reads the line itself just now: what it finds is there
            // for the taking, and the line is looked at again once it is done.
            arrived_.wait(lock, [this] { return stop_ || !reading_; });
            continue;
        }
        if (got != Got::Nothing) {
            wokeOnTrouble = false;
            if (got == Got::Failure || size_ >= kWakeAfter || size_ - before <= kSmallRead) Arrived();
            else arrived_.notify_one();
            continue;
        }
        // The line has nothing more just now: what came is announced before
        // the thread sleeps.
        if (size_ > 0) Arrived();
        lock.unlock();
        // A line that reports trouble but has nothing to read would wake the
        // wait at once for ever; look again a tick later instead.
        if (wokeOnTrouble) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(p, 2, -1);
        const int code = errno;
        lock.lock();
        if (ready < 0 && code != EINTR) {
            error_ = code;
            Arrived();
        }
        wokeOnTrouble = ready > 0 && (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (ready > 0 && (p[0].revents & POLLNVAL) != 0) {
            error_ = EBADF;
            Arrived();
        }
    }
}

std::span<const uint8_t> ReadAhead::Peek(int waitMs, int& error, bool readNow) {
    std::unique_lock lock(mutex_);
    const bool thread = thread_.joinable();
    if (size_ == 0 && error_ == 0 && (readNow || !thread)) {
        // A read the thread has under way ends first: what it brings is
        // what a read of our own would have found.
        if (reading_) arrived_.wait(lock, [this] { return !reading_; });
        if (size_ == 0 && error_ == 0) ReadOnce(lock);
    }
    if (size_ == 0 && error_ == 0 && waitMs > 0) {
        if (thread) {
            arrived_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return size_ > 0 || error_ != 0; });
        } else if (fd_ >= 0) {
            lock.unlock();
            pollfd p{fd_, POLLIN, 0};
            const bool ready = ::poll(&p, 1, waitMs) > 0;
            lock.lock();
            if (ready) ReadOnce(lock);
        }
    }
    if (size_ == 0) {
        error = error_;
        return {};
    }
    return {ring_.get() + head_, std::min(size_, kCapacity - head_)};
}

void ReadAhead::Consume(size_t n) {
    bool refilled = false;
    {
        std::lock_guard lock(mutex_);
        n = std::min(n, size_);
        if (n == 0) return;
        const size_t freeBefore = kCapacity - size_;
        head_ = (head_ + n) % kCapacity;
        size_ -= n;
        // Empty, the next read starts at the front and can be as large as
        // the store; not while a read is under way into the space after
        // what was taken.
        if (size_ == 0 && !reading_) head_ = 0;
        refilled = freeBefore < kRefill && kCapacity - size_ >= kRefill;
    }
    // The thread waits for room only on a full store, and only this much
    // room wakes it.
    if (refilled) room_.notify_one();
}

}  // namespace velmora
