#include "line/ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace velmora {

ReadAhead::ReadAhead() : ring_(new uint8_t[kCapacity]) { wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

ReadAhead::~ReadAhead() {
    Stop();
    if (wake_ >= 0) ::close(wake_);
}

void ReadAhead::Start(int fd) {
    Stop();
    fd_ = fd;
    // Without its wake-up the thread could not be stopped while it waits;
    // Peek's own reads then carry the line alone.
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
    // Without the thread, only Peek's own reads see the line.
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
    const size_t room = size_ >= limit_ ? 0 : std::min(limit_ - size_, kCapacity - tail);
    if (room == 0 || error_ != 0 || fd_ < 0) return Got::Nothing;
    reading_ = true;
    uint8_t* const into = ring_.get() + tail;
    const int fd = fd_;
    lock.unlock();
    const ssize_t n = ::read(fd, into, room);
    const int code = errno;
    lock.lock();
    reading_ = false;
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
    // Named for whoever profiles the process or lists its threads.
    pthread_setname_np(pthread_self(), "line reader");
    std::unique_lock lock(mutex_);
    // The last look found the line reporting trouble with nothing to read.
    bool troubled = false;
    while (!stop_ && error_ == 0) {
        // A store read as far ahead as it may be is read into again once a
        // good part of it was taken; what came is announced first, so a
        // resting taker hears of it even before a wake's worth is here.
        if (size_ >= limit_) {
            Arrived();
            room_.wait(lock, [this] { return stop_ || size_ + Refill() <= limit_; });
        }
        if (stop_) break;
        // The line is read only once poll says bytes wait, never again
        // straight after a read: a read that finds the tty's buffer empty
        // waits for the kernel to refill it, and a hang-up in that wait
        // throws away the refilled buffer while the bytes after it still
        // reach the read, leaving a hole in the stream.
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        lock.unlock();
        int ready = troubled ? 0 : ::poll(p, 2, 0);
        if (ready == 0) {
            // The line has nothing more just now: what came is announced
            // before the thread sleeps.
            lock.lock();
            if (size_ > 0) Arrived();
            lock.unlock();
            // A line that reports trouble but has nothing to read would wake
            // the wait at once for ever; look again a tick later instead.
            if (troubled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ready = ::poll(p, 2, -1);
        }
        const int code = errno;
        lock.lock();
        if (ready < 0) {
            if (code != EINTR) {
                error_ = code;
                Arrived();
            }
            continue;
        }
        if (stop_) break;
        if ((p[0].revents & POLLNVAL) != 0) {
            error_ = EBADF;
            Arrived();
            break;
        }
        if (p[0].revents == 0) continue;
        const size_t before = size_;
        const Got got = ReadOnce(lock);
        troubled = got == Got::Nothing && (p[0].revents & (POLLHUP | POLLERR)) != 0;
        if (got == Got::Nothing) continue;
        if (got == Got::Failure || size_ >= kWakeAfter || size_ - before <= kSmallRead) Arrived();
        else arrived_.notify_one();
    }
}

std::span<const uint8_t> ReadAhead::Peek(int waitMs, int& error) {
    std::unique_lock lock(mutex_);
    if (size_ == 0 && error_ == 0) {
        if (thread_.joinable()) {
            // The thread alone reads the line: this side only waits for it.
            // Bytes the tty already holds are on their way, so they are
            // waited for longer, as a read of our own would have found them.
            // Not straight after bytes were handed out: the taker then keeps
            // up with a flood and hears of the next ones from the thread,
            // and a look at a tty waits for the kernel to finish moving what
            // came into its buffer, a sleep of the taker's at every empty
            // store.
            int wait = waitMs;
            if (fd_ >= 0 && !tookLast_) {
                pollfd p{fd_, POLLIN, 0};
                lock.unlock();
                const bool there = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
                lock.lock();
                if (there) wait = std::max(wait, kCatchUpMs);
            }
            if (wait > 0)
                arrived_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return size_ > 0 || error_ != 0; });
        } else if (fd_ >= 0) {
            // Without the thread this is the line's one reader, and it too
            // reads only what poll says is there.
            lock.unlock();
            pollfd p{fd_, POLLIN, 0};
            const bool ready = ::poll(&p, 1, std::max(waitMs, 0)) > 0;
            lock.lock();
            if (ready && size_ == 0) ReadOnce(lock);
        }
    }
    tookLast_ = size_ > 0;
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
        const bool waited = size_ + Refill() > limit_;
        head_ = (head_ + n) % kCapacity;
        size_ -= n;
        // Empty, the next read starts at the front and can be as large as
        // the store; not while a read is under way into the space after
        // what was taken.
        if (size_ == 0 && !reading_) head_ = 0;
        refilled = waited && size_ + Refill() <= limit_;
    }
    // The thread waits for room only once it has read as far ahead as it
    // may, and only this much room wakes it.
    if (refilled) room_.notify_one();
}

void ReadAhead::KeepAhead(size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        limit_ = std::clamp(bytes, kLeastAhead, kCapacity);
    }
    room_.notify_one();
}

size_t ReadAhead::Ahead() {
    std::lock_guard lock(mutex_);
    return limit_;
}

}  // namespace velmora
