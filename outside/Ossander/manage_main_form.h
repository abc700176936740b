// ManageMainForm: the organisation-management form of the outside library
// Ossander, as far as the main window's requests rely on it.
//
// The form owns four events, one per data answer the main window hands it
// (departments, members, purviews, member states). Each is made
// unsignalled and manual-reset with the form, and is set once its data has
// arrived; the main window's data request waits until all four are set and
// never resets them.
//
// The form's editing dialogs, the operations that take the data tables and
// the rest of its working belong to the form library; they join this class
// when the organisation administration is built.
#pragma once

#include "platform/kernel/kernel.h"

class ManageMainForm {
 public:
  enum DataEvent { kDepartmentsEvent, kMembersEvent, kPurviewsEvent, kMemberStatesEvent };
  static constexpr int kDataEventCount = 4;

  ManageMainForm() {
    for (HANDLE& event : data_events_) event = ::CreateEvent(nullptr, TRUE, FALSE, nullptr);
  }
  ~ManageMainForm() {
    for (HANDLE event : data_events_) ::CloseHandle(event);
  }
  ManageMainForm(const ManageMainForm&) = delete;
  ManageMainForm& operator=(const ManageMainForm&) = delete;

  HANDLE GetDataEvent(DataEvent which) const { return data_events_[which]; }
  // The four events in the order of DataEvent.
  const HANDLE* GetDataEvents() const { return data_events_; }

 private:
  HANDLE data_events_[kDataEventCount] = {};
};
