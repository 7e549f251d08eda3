#pragma once

namespace vandrel {

// The message boxes a run or the window shows, and the buttons that dismiss them; the values
// are those of the classic message-box API.
enum class MessageStyle {
    Plain,          // OK with the warning icon
    Information,    // OK with the information icon
    Question,       // OK and Cancel with the question icon
    YesNoWarning,   // Yes and No with the warning icon, No the default
    YesNoQuestion,  // Yes and No with the question icon, No the default
};

enum class MessageResult { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

}  // namespace vandrel
