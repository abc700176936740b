// InviteMembersWnd: the invitation window of 成员管理, run modally by
// GroupManageWnd::Invite for an owner or a manager. It offers the user's
// colleagues and friends who are not members of the group to tick
// (MemberPicker, as the creation window does); 确定 with at least one
// ticked ends it with IDOK and the management window sends the
// invitations; 取消 ends it with IDCANCEL.
#pragma once

#include <set>
#include <vector>

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Cravin/member_picker.h"
#include "outside/Haddrin/zq_btn.h"

class Dorvane;

class InviteMembersWnd : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 360;
  static constexpr int kHeight = 420;
  static constexpr int kMemberTop = 84;
  enum Control : UINT {
    kOkButton = 1311,
    kCancelButton = 1312,
    kMemberList = 1313,
  };
  using Candidate = MemberPicker::Candidate;

  // ownId: the user's person id; members: the ids of the group's members,
  // not offered.
  InviteMembersWnd(Dorvane* db, const CString& ownId, const CString& groupName, const std::set<CString>& members);

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

  // What a person does: press 确定 (he ticks people in the picker).
  void Confirm();

  const std::vector<Candidate>& GetCandidates() const { return m_Picker.GetCandidates(); }
  CRect RowRect(int row) const { return m_Picker.RowRect(row); }
  MemberPicker& GetPicker() { return m_Picker; }
  ZqBtn& GetOkButton() { return m_OkButton; }
  // The ticked people as a members request's invitee list.
  CString GetInvitees() const { return m_Picker.Invitees(); }

 private:
  Dorvane* m_pDb;
  CString m_strOwnId;
  CString m_strGroupName;
  std::set<CString> m_Members;
  MemberPicker m_Picker;
  ZqBtn m_OkButton;
  ZqBtn m_CancelButton;
};
