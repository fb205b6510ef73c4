#pragma once
// The one way the core shows a message to the operator. It may be called
// from inside a tick and must return without waiting for the operator: the
// program installs boxes that come up after the tick and hold nothing up;
// tests install a recorder, or the same boxes.

#include <functional>
#include <string>

namespace velmora {

using MessageFn = std::function<void(const std::string& text)>;

}  // namespace velmora
