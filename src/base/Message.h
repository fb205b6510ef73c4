#pragma once
// The one way the core shows a message to the operator. The window installs a
// modal box; tests install a recorder, so nothing ever blocks in a test.

#include <functional>
#include <string>

namespace velmora {

using MessageFn = std::function<void(const std::string& text)>;

}  // namespace velmora
