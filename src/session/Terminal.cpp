#include "session/Terminal.h"

#include "base/Bytes.h"
#include "line/ConnectAnswer.h"
#include "line/PacedText.h"
#include "screen/ScreenFont.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// The first control byte (below 32) from `at` on, or `end`: sixteen bytes
// are looked at in one step, since most of what a device sends is text.
const uint8_t* TextEnd(const uint8_t* at, const uint8_t* const end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(32);
    for (; end - at >= 16; at += 16) {
        const __m128i bytes = Load16(at);
        // A byte is text when it is the larger of itself and a space.
        const auto text = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, space), bytes)));
        if (text != 0xFFFFu) return at + std::countr_zero(~text);
    }
#endif
    while (at < end && *at >= 32) ++at;
    return at;
}

}  // namespace

Terminal::Terminal(const TickClock& clock, Bell& bell, MessageFn message, int points)
    : screen_(message),
      log_(message),
      // A port failure may open a box that waits for the operator: what was
      // shown before it goes to the log first.
      port_([this, message](const std::string& text) {
          if (log_.Logging() && !log_.WriteWaiting()) log_.StopAfterFailure();
          message(text);
      }),
      echo_(clock),
      paced_(clock),
      message_(std::move(message)),
      clock_(clock),
      output_(screen_, *this, bell, *this),
      esc_(screen_, trace_),
      cmd_(overlay_, trace_, *this),
      pump_(port_, outgoing_, paced_, break_, log_, clock, *this) {
    Rebuild(points);
    keys_.at = clock_.Now();
    port_.OnClosing([this] { return EndSending(); });
    paced_.FollowEcho(&echo_);
}

bool Terminal::ReadyToSend() {
    if (port_.Connected()) return true;
    if (message_) message_(kNoPortMessage);
    return false;
}

bool Terminal::SendFile(const std::string& path) {
    if (!ReadyToSend()) return false;
    std::string lines;
    switch (LoadFileLines(path, lines)) {
    case FileLines::Loaded: return QueueForSending(std::move(lines));
    case FileLines::NotText:
        if (message_) {
            const size_t slash = path.rfind('/');
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            message_(name + " is not a text file: it holds a NUL byte. Nothing was sent.");
        }
        return false;
    case FileLines::Unreadable: break;
    }
    return false;
}

void Terminal::Type(uint8_t key) {
    keys_.last = key;
    if (!port_.Connected()) {
        // No port: show what is typed, without interpreting it.
        ShowTyped(key);
    } else if (!paced_.Active()) {
        outgoing_.Append(static_cast<char>(key));
    }
    keys_.at = clock_.Now();
}

void Terminal::PressKey(std::string_view sequence) {
    if (port_.Connected() && !paced_.Active()) outgoing_.Append(sequence);
    keys_.at = clock_.Now();
}

bool Terminal::Connect(const std::string& answer) {
    portSpec_ = answer;
    if (const std::optional<ConnectAnswer> open = ParseConnectAnswer(portSpec_)) OpenPort(open->portName, open->settings);
    return port_.Connected();
}

NextTick Terminal::Tick(const std::function<void()>& show) {
    pump_.Tick();
    // A text's last line is judged once the board has answered it, or at
    // once when the line is gone.
    echo_.Poll(pump_.LastRxTime(), port_.Readable());
    if (show) show();
    // A silent line with nothing to send needs no ticks: the pump is idle
    // until the reader reports bytes, a failure or a new port, or the
    // operator acts. Arming fails while bytes still wait. The last line of
    // a text waits for the board's quiet in ticks.
    if (pump_.Idle() && !echo_.Ending() && port_.ArmWake()) return NextTick::Woken();
    // Bytes wait (a flood outran the tick, or they came as it ended or
    // while it armed the wake): the next tick follows at once rather than
    // an interval later, which would leave the thread idle while the line
    // backs up. A break counts its length in ticks of the interval.
    if (port_.Waiting() && !break_.Pending()) return NextTick::Now();
    return NextTick::After(Pump::kInterval);
}

StatusSnapshot Terminal::Status() const {
    StatusSnapshot s;
    s.lastChar = screen_.LastChar();
    s.row = screen_.Row();
    s.col = screen_.Col();
    s.lastKey = keys_.last;
    s.lastRxTime = pump_.LastRxTime();
    s.lastKeyTime = keys_.at;
    s.connected = port_.Connected();
    s.logging = log_.Logging();
    s.sending = paced_.Active();
    s.remaining = paced_.Remaining();
    return s;
}

std::string Terminal::EndSending() {
    if (!paced_.Active()) return {};
    const size_t left = paced_.LinesLeft();
    paced_.Cancel();
    return std::to_string(left) + (left == 1 ? " line of the text was not sent." : " lines of the text were not sent.");
}

void Terminal::Rebuild(int points) {
    points_ = points;
    screen_.SetFont(MakeScreenFont(points), ScreenCell(points));
    screen_.ClearText();
    overlay_.Resize(screen_.PixelSize(), screen_.PixelRatio());
    screen_.EraseBlock(1, 1, Screen::Cols, Screen::Rows);
}

void Terminal::Relayout(int points) {
    Rebuild(points);
    screen_.MoveCursor(1, 1);
}

void Terminal::Reset() {
    esc_.Reset();
    cmd_.Reset();
    screen_.SetPen(TextPen{});
    screen_.EraseBlock(1, 1, Screen::Cols, Screen::Rows);
    screen_.MoveCursor(1, 1);
    overlay_.Clear();
    overlay_.ResetPen();
    const bool shown = trace_.Visible();
    trace_ = CommandTrace();
    trace_.SetVisible(shown);
    // A paced text goes on from its first byte the port did not take.
    outgoing_.Clear();
    paced_.Dropped();
}

void Terminal::Receive(std::span<const uint8_t> bytes) {
    const uint8_t* at = bytes.data();
    const uint8_t* const end = at + bytes.size();
    while (at < end) {
        // Most bytes are plain text that neither interpreter holds back or
        // changes: while both are idle, a run of them goes to the screen in
        // one piece.
        if (esc_.Idle() && cmd_.Idle()) {
            const uint8_t* const run = TextEnd(at, end);
            if (run > at) {
                output_.DisplayText({at, run});
                at = run;
                continue;
            }
        }
        // Inside a graphics command, every byte but ESC passes the escape
        // interpreter unchanged and is only collected: a run of them goes
        // to the command in one piece, up to the CR that ends it.
        if (esc_.Idle() && cmd_.InCommand()) {
            const uint8_t* run = at;
            while (run < end && *run != EscInterpreter::ESC && *run != CommandInterpreter::CR) ++run;
            const size_t taken = cmd_.Collect({at, run});
            if (taken > 0) {
                at += taken;
                continue;
            }
        }
        // A sequence that lies here whole is taken in one call rather than
        // a byte at a time.
        size_t taken = 0;
        std::string_view passed;
        if (*at == EscInterpreter::ESC) passed = esc_.WholeSequence({at, static_cast<size_t>(end - at)}, taken);
        if (taken > 0) at += taken;
        else passed = esc_.EscFilter(*at++);
        for (const char e : passed) {
            for (const char c : cmd_.CommandFilter(static_cast<uint8_t>(e))) output_.DisplayChar(static_cast<uint8_t>(c));
        }
    }
}

void Terminal::Queue(std::string_view bytes) {
    // Answered whether or not a port is open; the pump only sends while one
    // is. Past the outgoing bound the answer is dropped.
    outgoing_.Append(bytes);
}

void Terminal::WriteNow(std::string_view bytes) {
    if (!port_.Connected()) return;
    // An answer that could not wait whole is dropped whole: the board never
    // reads the first half of one.
    if (bytes.size() > outgoing_.Room()) return;
    // It goes to the port ahead of what was typed in this tick, but never
    // into the middle of a write the port stopped taking, nor ahead of the
    // answers already waiting behind one: those go first, whole and in
    // order, as the port takes them. Nothing here waits for the port.
    size_t written = 0;
    if (outgoing_.Backlog() == 0) written = port_.Write(bytes);
    if (written < bytes.size() && port_.Connected()) outgoing_.Answer(bytes.substr(written));
}

void Terminal::Shown(std::span<const uint8_t> bytes) {
    // Only while a text is being sent is the board's echo of it followed.
    if (echo_.Listening()) echo_.Shown(bytes);
    // A log that cannot be written stops and says why; the terminal goes on.
    if (log_.Logging() && !log_.Append(bytes)) log_.StopAfterFailure();
}

}  // namespace velmora
