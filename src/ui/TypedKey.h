#pragma once
// Which bytes a key press types. Keys that act on their own (cursor, editing,
// function keys, Delete) and every Alt combination type nothing.

#include <QKeyEvent>
#include <string>

namespace velmora {

std::string TypedBytes(const QKeyEvent& event);

}  // namespace velmora
