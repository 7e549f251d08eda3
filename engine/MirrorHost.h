#pragma once

#include <cstdint>
#include <string>

#include "engine/MirrorOptions.h"

namespace vandrel {

enum class MessageStyle {
    Plain,        // OK with the warning icon
    Information,  // OK with the information icon
    Question,     // OK and Cancel with the question icon
};

enum class MessageResult { Ok = 1, Cancel = 2 };

// What a run needs from whoever drives it: the main window, the command line or a test.
// The engine knows no window; it calls these exactly where a windowed run would touch its
// controls.
class MirrorHost {
  public:
    virtual ~MirrorHost() = default;

    // Reads the controls into the fields and returns them ("read controls into fields").
    virtual MirrorSettings ReadControls() = 0;
    // A modal message box; the run waits until it is dismissed.
    virtual MessageResult ShowMessage(const std::string& text, MessageStyle style) = 0;

    // The progress bar: range 0..upper (no 16-bit limit), step by one, set the position.
    virtual void SetProgressRange(std::int64_t upper) = 0;
    virtual void StepProgress() = 0;
    virtual void SetProgressPosition(std::int64_t position) = 0;

    // Locks or unlocks the controls that could start a second run or change the folders.
    virtual void EnableRunControls(bool enabled) = 0;

    // The closing summary; a window shows it as an information box.
    virtual void ShowSummary(const std::string& text) {
        ShowMessage(text, MessageStyle::Information);
    }

    // Each piece of an action line as the run writes it to the report, also when no report is
    // kept; `lineEnd` ends the line.
    virtual void EchoAction(const std::string& text, bool lineEnd) {
        (void)text;
        (void)lineEnd;
    }
    // Called between entries: a window repaints here (no user input) so it never looks hung.
    virtual void KeepAlive() {}
};

}  // namespace vandrel
