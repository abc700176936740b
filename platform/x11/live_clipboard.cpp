// The desktop's clipboard (the CLIPBOARD selection) and the primary
// selection (PRIMARY: what is selected now, pasted with the middle button),
// text only, as UTF-8 on the X side and GBK on ours. An answer of another
// type (a picture an owner hands out whatever was asked for) is no text. Selection events
// arrive on the event thread; a thread that asks for a selection's text
// waits for the owner's answer (at most the "clipboard_wait" time-out, 1 s
// by default).
#include <X11/Xatom.h>

#include <chrono>

#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "platform/x11/live_display.h"

namespace platform::x11 {

Atom LiveDisplay::SelectionAtom(Selection which) const {
  return which == Selection::kPrimary ? atoms_->primary : atoms_->clipboard;
}

// The text is stored before the task that claims the selection is posted, so a request that
// follows the change of owner finds it. The claim itself runs on the event thread, which owns the
// events_ connection.
void LiveDisplay::SelectionSet(Selection which, const std::string& gbk) {
  if (closed_) return;
  {
    std::lock_guard<std::mutex> lock(clip_mu_);
    clip_owned_utf8_[static_cast<int>(which)] = Utf8OfGbk(gbk);
    clip_owned_[static_cast<int>(which)] = true;
  }
  PostTask([this, which] {
    XSetSelectionOwner(events_, SelectionAtom(which), utility_, CurrentTime);
    XFlush(events_);
  });
}

// False means the display is closed. No owner, no answer in time and an answer that is not text
// all give true with an empty string.
bool LiveDisplay::SelectionText(Selection which, std::string* gbk) {
  if (closed_) return false;
  {
    std::lock_guard<std::mutex> lock(clip_mu_);
    // Drops the answer to an earlier request; otherwise the wait below would end at once with old
    // text.
    clip_received_.reset();
  }
  // The server knows who holds the selection now (our SelectionClear may
  // still be on its way).
  const Atom selection = SelectionAtom(which);
  Window owner = None;
  // RunTask returns when the task has finished, so capturing the local owner by reference is
  // sound.
  RunTask([&] {
    owner = XGetSelectionOwner(events_, selection);
    if (owner == None || owner == utility_) return;
    XConvertSelection(events_, selection, atoms_->utf8_string, atoms_->tarnex_selection, utility_, CurrentTime);
    XFlush(events_);
  });
  gbk->clear();
  if (owner == None) return true;  // nobody holds it: no text
  // Our own text is taken straight from memory, without a round trip through the server.
  if (owner == utility_) {
    std::lock_guard<std::mutex> lock(clip_mu_);
    *gbk = platform::text::Utf8ToGbk(clip_owned_utf8_[static_cast<int>(which)]);
    return true;
  }
  const auto wait = std::chrono::milliseconds(platform::settings::TimeoutMs("clipboard_wait", 1000));
  std::unique_lock<std::mutex> lock(clip_mu_);
  // The predicate also covers an answer that arrived before the wait began, whose notification
  // nobody was waiting for.
  if (clip_cv_.wait_for(lock, wait, [this] { return clip_received_.has_value(); })) {
    *gbk = platform::text::Utf8ToGbk(*clip_received_);
  }
  return true;
}

// True means the event was a selection event dealt with here; false leaves it to the caller.
bool LiveDisplay::HandleSelectionEvent(XEvent& event) {
  auto which_of = [this](Atom selection, Selection* which) {
    if (selection == atoms_->clipboard) {
      *which = Selection::kClipboard;
      return true;
    }
    if (selection == atoms_->primary) {
      *which = Selection::kPrimary;
      return true;
    }
    return false;
  };
  switch (event.type) {
    case SelectionClear: {
      Selection which{};
      if (which_of(event.xselectionclear.selection, &which)) {
        std::lock_guard<std::mutex> lock(clip_mu_);
        // The stored text stays, but the cleared flag makes later requests be refused.
        clip_owned_[static_cast<int>(which)] = false;
      }
      return true;
    }
    case SelectionRequest: {
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      // Older requestors leave the property as None; by convention the target atom then names it.
      const Atom property = request.property != None ? request.property : request.target;
      std::string text;
      bool owned = false;
      Selection which{};
      if (which_of(request.selection, &which)) {
        std::lock_guard<std::mutex> lock(clip_mu_);
        owned = clip_owned_[static_cast<int>(which)];
        text = clip_owned_utf8_[static_cast<int>(which)];
      }
      // None tells the requestor it was refused. It stays so unless we own the selection, know the
      // target and have written the data.
      reply.xselection.property = None;
      if (owned) {
        if (request.target == atoms_->targets) {
          // Xlib takes format-32 data as an array of long, even where a long has 64 bits.
          const long targets[] = {static_cast<long>(atoms_->targets), static_cast<long>(atoms_->utf8_string),
                                  static_cast<long>(atoms_->text), static_cast<long>(XA_STRING)};
          XChangeProperty(events_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(targets), 4);
          reply.xselection.property = property;
        } else if (request.target == atoms_->utf8_string || request.target == atoms_->text ||
                   request.target == XA_STRING) {
          const Atom type = request.target == XA_STRING ? XA_STRING : atoms_->utf8_string;
          XChangeProperty(events_, request.requestor, property, type, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
          reply.xselection.property = property;
        }
      }
      XSendEvent(events_, request.requestor, False, NoEventMask, &reply);
      XFlush(events_);
      return true;
    }
    case SelectionNotify: {
      if (event.xselection.requestor != utility_) return false;
      std::string text;
      if (event.xselection.property != None) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so 1 << 22 allows 16 MiB. True deletes the property once
        // it has been read to its end, leaving it free for the next answer.
        if (XGetWindowProperty(events_, utility_, atoms_->tarnex_selection, 0, 1 << 22, True, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success && data != nullptr) {
          const bool textual = type == atoms_->utf8_string || type == XA_STRING || type == atoms_->text ||
                               type == atoms_->text_plain || type == atoms_->text_plain_utf8;
          // With format 8 the count is in bytes, so it is the length of the text.
          if (format == 8 && textual) text.assign(reinterpret_cast<const char*>(data), count);
          XFree(data);
        }
      }
      {
        std::lock_guard<std::mutex> lock(clip_mu_);
        // Stored even when empty: a refusal, or a type that is not text, ends the wait in
        // SelectionText at once instead of letting it run to its time-out.
        clip_received_ = text;
      }
      clip_cv_.notify_all();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace platform::x11
