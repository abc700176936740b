// ManageMainForm: the organisation-management form of the outside library
// Ossander. The form has no link of its own: the main window asks the
// server for its data and hands each answer's parsed table to it, and the
// form sends its editing requests to the main window as window messages.
//
// Data. Four tables, each kept as the main window hands it over:
//   departments (2168)    0 name | 1 department id | 2 parent id | 3 company id
//   members (2169)        0 name | 1 employee number | 2 person id |
//                         3 department id | 4 enterprise | 5 state | 6 gender
//   purviews (2170)       0 person id | 1 module code
//   member states (2434)  0 person id | 1 state (-2: account stopped)
// Columns beyond these pass through unread.
//
// The form owns four events, one per data answer (departments, members,
// purviews, member states). Each is made unsignalled and manual-reset with
// the form and is set by the main window once that data has been handed
// over; the main window's data request waits until all four are set and
// never resets them.
//
// Threads: the data operations and ManageformWdn_ReFlash run on the
// receive-dispatch or the user-interface thread; the tables are guarded by
// the form's lock. The window runs on the user-interface thread.
//
// Pushed organisation changes: see ApplyOrgPush.
//
// Look: the caption "组织架构管理"; on the left the departments as a tree
// (children indented under their parent), on the right the members of the
// selected department (all members when none is selected) with their
// employee number, department and state ("已停用" for a stopped account);
// a status line with the counts; the button "关闭". The tree and the member
// list are each the platform's list beside the dialog's scroll bar, so every
// department and member can be reached however many there are: the wheel
// (three rows a notch), the bar, and, once a click gave the list the
// keyboard, Up, Down, PageUp, PageDown, Home and End; a click on a
// department, or the keys moving to it, selects it.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "protocol/reply_table.h"
#include "protocol/shared_records.h"
#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Haddrin/zq_btn.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/afxcmn.h"

class Dorvane;

class ManageMainForm : public ZqBaseDlg {
 public:
  enum DataEvent { kDepartmentsEvent, kMembersEvent, kPurviewsEvent, kMemberStatesEvent };
  static constexpr int kDataEventCount = 4;
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 440;
  static constexpr int kCloseButton = 1401;
  static constexpr int kDepartmentList = 1402;
  static constexpr int kMemberList = 1403;
  // The member state the form shows for a stopped account.
  static constexpr int kStoppedState = -2;

  explicit ManageMainForm(CWnd* parent = nullptr);
  ~ManageMainForm() override;
  ManageMainForm(const ManageMainForm&) = delete;
  ManageMainForm& operator=(const ManageMainForm&) = delete;

  HANDLE GetDataEvent(DataEvent which) const { return data_events_[which]; }
  // The four events in the order of DataEvent.
  const HANDLE* GetDataEvents() const { return data_events_; }

  // ---- the data the main window hands over (any thread) ----
  void SetAllDepartments(const ReplyTable& table);
  void SetAllMembers(const ReplyTable& table);
  void SetPurviews(const ReplyTable& table);
  void SetMemberState(const ReplyTable& table);
  // A person's account was stopped (-2) or enabled again (0) by the
  // administrator: the form shows the new state.
  void ManageformWdn_ReFlash(const CString& id, int value);
  // An organisation change pushed by the server while the form is open; the
  // main window sends it as the push's window message (WM_ORG_EMPLOYEE_ADDED,
  // WM_ORG_EMPLOYEE_CHANGED, WM_ORG_DEPT_ADDED_PUSH, WM_ORG_DEPT_CHANGED_PUSH,
  // WM_ORG_DEPT_DELETED_PUSH, WM_ORG_EMPLOYEE_MOVED) with wParam the push's
  // field list (field n at index n - 1). A department or person that is
  // already there is not added twice; a change naming one the form does not
  // hold, or a move into an unknown department, changes nothing.
  void ApplyOrgPush(UINT message, const std::vector<CString>& fields);

  // Fills a request's result list from one row of a parsed table: the
  // row's fields are appended in order. Null does nothing.
  static void SetOpRet(std::vector<CString>* result, const ReplyRow& row);

  // ---- what the form holds (any thread) ----
  std::vector<ReplyRow> GetDepartments() const;
  std::vector<ReplyRow> GetMembers() const;
  std::vector<ReplyRow> GetPurviews() const;
  // The state shown for a person: the member-state table's, changed by
  // ManageformWdn_ReFlash; the member row's when the table has none; empty
  // for an unknown person.
  CString GetMemberState(const CString& id) const;
  // Selects a department by its id (empty: all members shown); UI thread.
  void SelectDepartment(const CString& id);
  const CString& GetSelectedDepartment() const { return m_strSelectedDepartment; }

  // ---- the lists (UI thread) ----
  // The department tree: row 0 "全部成员", then the departments in tree
  // order, each row's text its name. The member list: one row per member
  // shown, its text the member's name.
  CListBox& GetDepartmentList() { return m_DepartmentList; }
  CListBox& GetMemberList() { return m_MemberList; }
  // Where a row of a list is now (the form's client coordinates; outside
  // the list while scrolled out of sight, empty for no such row).
  CRect RowRect(const CListBox& list, int row) const;

  // ---- the form's own requests through the main window (UI thread) ----
  // Sends the main window `message` with the payload and a result list the
  // answer fills (see the main window's generic requests); the main
  // window's answer (0 answered, -1 otherwise).
  LRESULT SendRequest(UINT message, CString payload, std::vector<CString>& result);

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

 private:
  struct Line {
    CString id;
    CString name;
    int depth;
  };
  // A member row as the list shows it.
  struct MemberLine {
    CString name;
    CString number;
    CString department;
    bool stopped = false;
  };
  // A list that paints its rows through the form.
  class PaintedRows : public CListBox {
   public:
    PaintedRows(ManageMainForm& form, void (ManageMainForm::*paint)(CDC&, int, const CRect&) const)
        : m_form(form), m_paint(paint) {}

   protected:
    void OnPaint() override;

   private:
    ManageMainForm& m_form;
    void (ManageMainForm::*m_paint)(CDC&, int, const CRect&) const;
  };

  // The departments in tree order with their depth (under m_lock).
  std::vector<Line> DepartmentLines() const;
  CRect TreeRect() const;
  CRect ListRect() const;
  // Lists the tables' rows anew from what the form holds (UI thread); the
  // other threads' changes ask for it with kRefill.
  void Refill();
  void AskRefill();
  void PaintDepartment(CDC& dc, int row, const CRect& place) const;
  void PaintMember(CDC& dc, int row, const CRect& place) const;

  HANDLE data_events_[kDataEventCount] = {};
  mutable std::mutex m_lock;
  std::vector<ReplyRow> m_Departments;       // GUARDED_BY(m_lock)
  std::vector<ReplyRow> m_Members;           // GUARDED_BY(m_lock)
  std::vector<ReplyRow> m_Purviews;          // GUARDED_BY(m_lock)
  std::map<CString, CString> m_States;       // GUARDED_BY(m_lock): person id -> state
  CString m_strSelectedDepartment;           // UI thread
  // What the lists show (UI thread).
  std::vector<Line> m_TreeLines;
  std::vector<MemberLine> m_MemberLines;
  int m_nDepartmentCount = 0;
  int m_nStoppedCount = 0;
  ZqBtn m_CloseButton;
  PaintedRows m_DepartmentList{*this, &ManageMainForm::PaintDepartment};
  PaintedRows m_MemberList{*this, &ManageMainForm::PaintMember};
};

// The library's plain export: the signed-in user's record, the local store,
// the main window and a mode (-1 from the client), kept for the form.
void SetLogUserInfo(const define_by_wmk::UserSelfInfo& self, Dorvane* userDb, CWnd* mainWnd, int mode);

namespace ossander {
// What SetLogUserInfo was last given.
struct LogUserInfo {
  define_by_wmk::UserSelfInfo self;
  Dorvane* userDb = nullptr;
  CWnd* mainWnd = nullptr;
  int mode = 0;
};
LogUserInfo GetLogUserInfo();
}  // namespace ossander
