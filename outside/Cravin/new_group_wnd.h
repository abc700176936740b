// NewGroupWnd: the window in which the user makes a new group, run
// modally by CCallCravinUI::CreateGroup. He types the group's name and
// introduction, picks its kind (内部群, or 外部群 when his company does
// business with others) and ticks, among his colleagues and friends
// (MemberPicker), the people he invites; OK sends the group
// (WM_GROUP_CREATE) to the request window.
//
// The invitations need the new group's number, which the server's answer
// hands to the group list: once the creation is answered the window posts
// itself a message, which comes after the list's own, finds the group in
// the user's store (its name, not there before) and sends the invitations
// (WM_GROUP_MEMBERS_OP, flags 2). Then it closes.
#pragma once

#include <set>
#include <vector>

#include "outside/Corbelin/zq_base_dlg.h"
#include "outside/Cravin/member_picker.h"
#include "outside/Haddrin/zq_btn.h"
#include "outside/Sifrane/zq_edt.h"

class Dorvane;

class NewGroupWnd : public ZqBaseDlg {
 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 460;
  static constexpr int kMemberTop = 180;
  enum Control : UINT {
    kNameEdit = 1301,
    kIntroEdit = 1302,
    kKindButton = 1303,
    kOkButton = 1304,
    kCancelButton = 1305,
    kMemberList = 1306,
  };

  using Candidate = MemberPicker::Candidate;

  // db: the user's store (null: nobody to invite); ownId: the user's
  // person id; business: the external kind may be chosen.
  NewGroupWnd(Dorvane* db, const CString& ownId, bool business, CWnd* requestWnd);

  BOOL OnInitDialog() override;
  void DrawWnd(CDC& dc, const CRect& rect) override;

  // What a person does: switch the kind, press OK (the creation's result:
  // 0 sent, -1 not); he ticks people in the picker.
  void ToggleKind();
  LRESULT Confirm();

  int GetKind() const { return m_nKind; }
  const std::vector<Candidate>& GetCandidates() const { return m_Picker.GetCandidates(); }
  CRect RowRect(int row) const { return m_Picker.RowRect(row); }
  MemberPicker& GetPicker() { return m_Picker; }
  ZqEdt& GetNameEdit() { return m_NameEdit; }
  ZqBtn& GetOkButton() { return m_OkButton; }

 private:
  std::set<CString> GroupNumbersNamed(const CString& name) const;
  LRESULT OnInvite(WPARAM, LPARAM);
  LRESULT Request(UINT message, CString text);

  Dorvane* m_pDb;
  CString m_strOwnId;
  bool m_bBusiness;
  CWnd* m_pRequestWnd;
  int m_nKind = 1;
  bool m_bSent = false;
  CString m_strName, m_strIntro;
  std::set<CString> m_NumbersBefore;  // the groups so named before the creation
  MemberPicker m_Picker;
  ZqEdt m_NameEdit;
  ZqEdt m_IntroEdit;
  ZqBtn m_KindButton;
  ZqBtn m_OkButton;
  ZqBtn m_CancelButton;
};
