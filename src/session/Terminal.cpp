#include "session/Terminal.h"

#include "line/ConnectAnswer.h"
#include "line/PacedText.h"
#include "screen/ScreenFont.h"

namespace velmora {

Terminal::Terminal(const TickClock& clock, Bell& bell, MessageFn message, int points)
    : screen_(message),
      log_(message),
      // When the operator reads a port failure's message, what was shown
      // before it is in the log already.
      port_([this, message](const std::string& text) {
          if (log_.Logging() && !log_.WriteWaiting()) log_.StopAfterFailure();
          message(text);
      }),
      echo_(clock),
      paced_(clock),
      message_(std::move(message)),
      clock_(clock),
      receive_(screen_, layer_, trace_, *this, bell, *this),
      pump_(port_, outgoing_, paced_, break_, log_, clock, receive_) {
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
    keys_.at = clock_.Now();
    if (!port_.Connected()) {
        // No port: show what is typed, without interpreting it.
        keys_.dropped = false;
        ShowTyped(key);
    } else if (!paced_.Active()) {
        keys_.dropped = false;
        outgoing_.Append(static_cast<char>(key));
    } else {
        DropKey();
    }
}

void Terminal::PressKey(std::string_view sequence) {
    keys_.at = clock_.Now();
    // A key that sends nothing (a hot key, Shift) is dropped by no one.
    if (sequence.empty() || !port_.Connected()) return;
    if (paced_.Active()) {
        DropKey();
        return;
    }
    keys_.dropped = false;
    outgoing_.Append(sequence);
}

void Terminal::DropKey() {
    keys_.dropped = true;
    if (dropped_.NoteDue(keys_.at) && note_) note_(DroppedKeys::kNote);
}

bool Terminal::Connect(const std::string& answer) {
    portSpec_ = TrimBlanks(answer);
    if (const std::optional<ConnectAnswer> open = ParseConnectAnswer(portSpec_))
        OpenPort(open->portName, open->settings);
    else if (message_) message_(MissingRateAdvice(portSpec_));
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
    s.keyDropped = keys_.dropped;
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
    picture_.SetFont(MakeScreenFont(points), ScreenCell(points));
    screen_.ClearText();
    layer_.Resize(picture_.PixelSize(), picture_.PixelRatio());
    screen_.EraseBlock(1, 1, Screen::Cols, Screen::Rows);
}

void Terminal::Relayout(int points) {
    Rebuild(points);
    screen_.MoveCursor(1, 1);
}

void Terminal::Reset() {
    receive_.Reset();
    screen_.SetPen(TextPen{});
    screen_.EraseBlock(1, 1, Screen::Cols, Screen::Rows);
    screen_.MoveCursor(1, 1);
    layer_.Clear();
    layer_.ResetPen();
    const bool shown = trace_.Visible();
    trace_ = TraceLog();
    trace_.SetVisible(shown);
    // A paced text goes on from its first byte the port did not take.
    outgoing_.Clear();
    paced_.Dropped();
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
