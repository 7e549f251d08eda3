#pragma once

#include <string>

namespace vandrel::ui {

// The reason line of a settings-file box in Japanese: the file layer's reason ("cannot write
// PATH: <system error text>") read back into what failed and why, for the common error
// numbers. A reason it cannot read is returned as it is.
std::string JapaneseReason(const std::string& reason);

}  // namespace vandrel::ui
