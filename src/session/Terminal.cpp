#include "session/Terminal.h"

#include "screen/ScreenFont.h"

namespace velmora {

Terminal::Terminal(const TickClock& clock, Bell& bell, MessageFn message, int points)
    : screen(message),
      output(screen, TxText, bell, log),
      esc(screen, trace),
      // A port failure may open a box that waits for the operator: what was
      // shown before it goes to the log first.
      port([this, message = std::move(message)](const std::string& text) {
          if (log.Logging && !log.WriteWaiting()) log.Close();
          message(text);
      }),
      cmd(overlay, trace, port, TxText),
      pump(*this),
      clock_(clock) {
    Rebuild(points);
    LastRxTime = LastKeyTime = clock_.GetTickCount();
}

void Terminal::Rebuild(int points) {
    points_ = points;
    screen.SetFont(MakeScreenFont(points), ScreenCell(points));
    screen.ClearText();
    overlay.Resize(screen.PixelSize());
    screen.EraseBlock(1, 1, Screen::Cols, Screen::Rows);
}

void Terminal::Relayout(int points) {
    Rebuild(points);
    screen.MoveCursor(1, 1);
}

}  // namespace velmora
