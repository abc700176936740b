// The message box a person answers on the live display. Not part of the
// public interface: MessageBox shows it when nothing scripted the answer.
#pragma once

#include "platform/ui/ui.h"

namespace platform::ui::detail {

// Shows a modal message box window for the request, on the calling thread:
// the caption in its title band, the text, and the buttons of the request's
// type with its default button. A click on a button, Enter (the default
// button) or Esc and closing (Cancel, or the only button) answer it. The
// owner's window is disabled meanwhile. -1 when the box went away unanswered.
int ShowMessageBoxWindow(const MessageBoxRequest& request);

}  // namespace platform::ui::detail
